// EntryPipeline.cpp: the workers' jobs, their readers, and the finishing of entries in order.
#include "reader/EntryPipeline.h"

#include <algorithm>
#include <utility>

CEntryPipeline::CEntryPipeline(const std::string& strZipFile, unsigned uWorkers, CReporter& reporter)
    : m_strZipFile(strZipFile), m_reporter(reporter), m_uMaxInFlight(std::max(1u, uWorkers) * ENTRIES_PER_WORKER),
      m_work(std::max(1u, uWorkers)) {}

CEntryPipeline::~CEntryPipeline() { m_bStopping.store(true); }

void CEntryPipeline::DeleteRaised(const std::exception_ptr& pError) {
    try {
        std::rethrow_exception(pError);
    } catch (CZipException* pEx) {
        delete pEx;
    } catch (...) {
    }
}

std::unique_ptr<WorkerReader> CEntryPipeline::TakeReader() {
    {
        std::lock_guard<std::mutex> lock(m_mutexReaders);
        if (!m_vecFreeReaders.empty()) {
            std::unique_ptr<WorkerReader> pWorker = std::move(m_vecFreeReaders.back());
            m_vecFreeReaders.pop_back();
            return pWorker;
        }
    }
    // Opened on the worker, at most one per worker: the open reads the end records again, which
    // is what lets each worker keep its own file position.
    return std::make_unique<WorkerReader>(m_strZipFile);
}

void CEntryPipeline::GiveBackReader(std::unique_ptr<WorkerReader> pWorker) {
    std::lock_guard<std::mutex> lock(m_mutexReaders);
    m_vecFreeReaders.push_back(std::move(pWorker));
}

void CEntryPipeline::Submit(const EntryPlace& place, const std::string& strName,
                            std::function<EntryFinish(WorkerReader&)> fnWork) {
    while (m_work.Pending() >= m_uMaxInFlight) FinishOldest();
    m_work.Submit([this, place, strName, fnWork = std::move(fnWork)]() -> Outcome {
        Outcome outcome;
        if (m_bStopping.load(std::memory_order_relaxed)) return outcome;
        try {
            std::unique_ptr<WorkerReader> pWorker = TakeReader();
            pWorker->uBytesRead = 0;
            CUnzipFile& reader = pWorker->reader;
            reader.SetEntryForErrors(strName);
            // The entry's bytes read on this worker are counted when it is finished, whatever
            // became of it, so that the progress reported before a failure is one thread's.
            try {
                reader.GoToEntry(place);
                reader.OpenCurrentEntry();
                outcome.fnFinish = fnWork(*pWorker);
                reader.CloseCurrentEntry();
            } catch (...) {
                // A reader that raised part-way is not used again.
                outcome.uBytesRead = pWorker->uBytesRead;
                throw;
            }
            outcome.uBytesRead = pWorker->uBytesRead;
            reader.SetEntryForErrors(std::string());
            GiveBackReader(std::move(pWorker));
        } catch (CZipException* pEx) {
            outcome.fnFinish = nullptr;
            outcome.pError.reset(pEx);
            outcome.raised = LastRaisedFailure();
        }
        return outcome;
    });
}

void CEntryPipeline::SubmitReady(EntryFinish fnFinish) {
    while (m_work.Pending() >= m_uMaxInFlight) FinishOldest();
    m_work.Submit([fnFinish = std::move(fnFinish)]() -> Outcome {
        Outcome outcome;
        outcome.fnFinish = fnFinish;
        return outcome;
    });
}

void CEntryPipeline::FinishAll() {
    while (m_work.Pending() > 0) FinishOldest();
}

void CEntryPipeline::FinishOldest() {
    Outcome outcome;
    try {
        if (!m_work.Next(outcome)) return;
        Finish(outcome);
    } catch (...) {
        m_bFinishFailed = true;
        m_bStopping.store(true);
        throw;
    }
}

void CEntryPipeline::Finish(Outcome& outcome) {
    // In the pieces the walk reads, so that the host hears the progress one thread gives.
    for (uint64_t uLeft = outcome.uBytesRead; uLeft > 0;) {
        const uint64_t uPiece = std::min<uint64_t>(uLeft, WorkerReader::DATA_BUFFER_BYTES);
        m_reporter.AddBytes(uPiece);
        uLeft -= uPiece;
    }
    if (outcome.pError) {
        AdoptRaisedFailure(outcome.raised);
        throw outcome.pError.release();
    }
    if (outcome.fnFinish) outcome.fnFinish();
}
