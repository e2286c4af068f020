// EntryPipeline.cpp: the workers' jobs, their readers, and the finishing of entries in order.
#include "reader/EntryPipeline.h"

#include <algorithm>
#include <utility>

CEntryPipeline::CEntryPipeline(const std::string& strZipFile, unsigned uWorkers, CReporter& reporter)
    : m_strZipFile(strZipFile), m_reporter(reporter), m_uMaxJobs(std::max(1u, uWorkers) * JOBS_PER_WORKER),
      m_uMaxEntries(std::min(std::max(1u, uWorkers) * ENTRIES_PER_WORKER, MAX_ENTRIES)),
      m_readers(std::max(1u, uWorkers) + 1), m_work(std::max(1u, uWorkers)) {}

CEntryPipeline::~CEntryPipeline() { StopAll(); }

void CEntryPipeline::StopAll() {
    m_bStopping.store(true);
    m_chain.Stop();
}

void CEntryPipeline::DeleteRaised(const std::exception_ptr& pError) {
    try {
        std::rethrow_exception(pError);
    } catch (CZipException* pEx) {
        delete pEx;
    } catch (...) {
    }
}

std::unique_ptr<WorkerReader> CEntryPipeline::TakeReader() {
    std::unique_ptr<WorkerReader> pWorker = m_readers.Take();
    // Opened on the worker, at most one per thread: the open reads the end records again, which
    // is what lets each worker keep its own file position.
    return pWorker ? std::move(pWorker) : std::make_unique<WorkerReader>(m_strZipFile);
}

void CEntryPipeline::Submit(const EntryPlace& place, const std::string& strName, uint64_t uDataBytes,
                            std::function<EntryRead(WorkerReader&)> fnWork) {
    Add(Item{m_uHandedIn++, place, strName, std::move(fnWork), nullptr}, uDataBytes);
}

void CEntryPipeline::SubmitChecked(const EntryPlace& place, const std::string& strName, uint64_t uDataBytes,
                                   EntryFinish fnFinish) {
    Submit(place, strName, uDataBytes, [this, fnFinish = std::move(fnFinish)](WorkerReader& worker) {
        EntryRead read;
        if (ReadToEnd(worker, [](const uint8_t*, uint32_t) {})) read.fnFinish = fnFinish;
        return read;
    });
}

void CEntryPipeline::SubmitReady(EntryFinish fnFinish) {
    Add(Item{m_uHandedIn++, EntryPlace(), std::string(), nullptr, std::move(fnFinish)}, 0);
}

void CEntryPipeline::Add(Item item, uint64_t uDataBytes) {
    // A large entry is the first of a job of its own, so that its progress is heard as it is read.
    if (uDataBytes >= BATCH_BYTES) SubmitBatch();
    m_vecBatch.push_back(std::move(item));
    m_uBatchBytes += uDataBytes;
    if (m_vecBatch.size() >= BATCH_ENTRIES || m_uBatchBytes >= BATCH_BYTES) SubmitBatch();
}

void CEntryPipeline::SubmitBatch() {
    if (m_vecBatch.empty()) return;
    while (m_work.Pending() >= m_uMaxJobs ||
           (m_uEntriesInFlight > 0 && m_uEntriesInFlight + m_vecBatch.size() > m_uMaxEntries))
        FinishOldest();
    const auto pFirstEntryBytes = std::make_shared<std::atomic<uint64_t>>(0);
    m_dequeJobs.push_back(JobInFlight{m_vecBatch.size(), pFirstEntryBytes});
    m_uEntriesInFlight += m_vecBatch.size();
    m_work.Submit([this, vecItems = std::move(m_vecBatch), pFirstEntryBytes]() mutable -> Outcomes {
        Outcomes outcomes;
        outcomes.reserve(vecItems.size());
        bool bFailed = false;
        for (Item& item : vecItems) {
            // After a failure nothing later is committed; the calling thread raises it first.
            if (bFailed || m_bStopping.load(std::memory_order_relaxed)) {
                m_chain.Arrive(item.uChainPlace, nullptr, true);
                continue;
            }
            outcomes.push_back(Read(item, outcomes.empty() ? pFirstEntryBytes.get() : nullptr));
            bFailed = outcomes.back().pError != nullptr;
        }
        return outcomes;
    });
    m_vecBatch.clear();
    m_uBatchBytes = 0;
}

CEntryPipeline::Outcome CEntryPipeline::Read(Item& item, std::atomic<uint64_t>* pShownBytes) {
    Outcome outcome;
    outcome.uChainPlace = item.uChainPlace;
    if (!item.fnWork) {
        m_chain.Arrive(item.uChainPlace, nullptr, false);
        outcome.fnFinish = std::move(item.fnReady);
        return outcome;
    }
    try {
        std::unique_ptr<WorkerReader> pWorker = TakeReader();
        pWorker->uBytesRead = 0;
        pWorker->pShownBytes = pShownBytes;
        CUnzipFile& reader = pWorker->reader;
        reader.SetEntryForErrors(item.strName);
        // The entry's bytes read on this worker are counted when it is finished, whatever
        // became of it, so that the progress reported before a failure is one thread's.
        try {
            reader.GoToEntry(item.place);
            reader.OpenCurrentEntry();
            EntryRead read = item.fnWork(*pWorker);
            reader.CloseCurrentEntry();
            outcome.fnFinish = std::move(read.fnFinish);
            m_chain.Arrive(item.uChainPlace, std::move(read.fnCommit), !outcome.fnFinish);
        } catch (...) {
            // A reader that raised part-way is not used again.
            outcome.uBytesRead = pWorker->uBytesRead;
            throw;
        }
        outcome.uBytesRead = pWorker->uBytesRead;
        pWorker->pShownBytes = nullptr;
        reader.SetEntryForErrors(std::string());
        m_readers.Give(std::move(pWorker));
    } catch (CZipException* pEx) {
        outcome.fnFinish = nullptr;
        outcome.pError.reset(pEx);
        outcome.raised = LastRaisedFailure();
        m_chain.Arrive(item.uChainPlace, nullptr, true);
    }
    return outcome;
}

void CEntryPipeline::FinishAll() {
    SubmitBatch();
    while (m_work.Pending() > 0) FinishOldest();
}

void CEntryPipeline::ReportReadSoFar(JobInFlight& job) {
    const uint64_t uRead = job.pFirstEntryBytes->load(std::memory_order_relaxed);
    while (uRead - job.uReported >= WorkerReader::DATA_BUFFER_BYTES) {
        job.uReported += WorkerReader::DATA_BUFFER_BYTES;
        m_reporter.AddBytes(WorkerReader::DATA_BUFFER_BYTES);
    }
}

void CEntryPipeline::FinishOldest() {
    Outcomes outcomes;
    try {
        if (m_dequeJobs.empty()) return;
        JobInFlight& job = m_dequeJobs.front();
        m_work.Next(outcomes, [&] { ReportReadSoFar(job); });
        const uint64_t uReported = job.uReported;
        m_uEntriesInFlight -= job.uEntries;
        m_dequeJobs.pop_front();
        for (Outcome& outcome : outcomes) Finish(outcome, &outcome == &outcomes.front() ? uReported : 0);
    } catch (...) {
        m_bFinishFailed = true;
        StopAll();
        throw;
    }
}

void CEntryPipeline::ReportRead(uint64_t uBytes) {
    while (uBytes > 0) {
        const uint64_t uPiece = std::min<uint64_t>(uBytes, WorkerReader::DATA_BUFFER_BYTES);
        m_reporter.AddBytes(uPiece);
        uBytes -= uPiece;
    }
}

void CEntryPipeline::Finish(Outcome& outcome, uint64_t uReported) {
    ReportRead(outcome.uBytesRead - std::min(uReported, outcome.uBytesRead));
    if (outcome.pError) {
        AdoptRaisedFailure(outcome.raised);
        throw outcome.pError.release();
    }
    m_chain.WaitFor(outcome.uChainPlace);
    if (outcome.fnFinish) outcome.fnFinish();
    m_uFinished = outcome.uChainPlace + 1;
}
