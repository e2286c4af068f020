// EntryPipeline.h: entries read on worker threads, each worker with a reader of its own on the
// archive, committed there in the archive's order, and finished (reported) on the calling thread
// in that order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/OrderedWork.h"
#include "foundation/Reporter.h"
#include "foundation/Spares.h"
#include "foundation/ZUBaseFile.h"
#include "reader/CommitChain.h"
#include "reader/UnzipFile.h"

// What the calling thread does with an entry once every earlier one is finished and its file is
// committed: report it. It may raise, which ends the call.
using EntryFinish = std::function<void()>;

// What a worker's read of an entry gives: the commit of its file (none for no file), made on a
// worker once every earlier entry is committed, and its finish. No finish: the entry was
// abandoned, the pipeline stopping.
struct EntryRead {
    CCommitChain::Commit fnCommit;
    EntryFinish fnFinish;
};

// A worker's own reader of the archive and the buffer it reads entries through.
struct WorkerReader {
    static constexpr uint32_t DATA_BUFFER_BYTES = 65536;   // the walk's piece, so progress steps alike

    explicit WorkerReader(const std::string& strZipFile) : reader(strZipFile.c_str()), vecData(DATA_BUFFER_BYTES) {}
    CUnzipFile reader;
    std::vector<uint8_t> vecData;
    uint64_t uBytesRead = 0;   // of the entry being read
    // While the first entry of a job is read: where its bytes read so far are shown to the
    // calling thread, which reports them while it waits for that job.
    std::atomic<uint64_t>* pShownBytes = nullptr;
};

// The walk (on the calling thread) hands each entry in, in the archive's order; workers read the
// entries' data and commit their files in that order (CCommitChain), and each entry's finish runs
// on the calling thread once all earlier ones have run and its own commit is made. So the
// observer hears everything from the calling thread and in the order one thread would give, and
// a failure leaves committed exactly what one thread would have committed before it. A cancel
// comes from the calling thread, which reports behind the commits: the files committed ahead of
// the entry it came at are complete and stay.
// Small entries go to a worker several at a time, so that handing them over costs less than
// reading them. At most JOBS_PER_WORKER jobs and ENTRIES_PER_WORKER entries per worker (and never
// more than MAX_ENTRIES) are in flight: their memory and open files (a written file waits open for
// its commit) are bounded whatever the archive holds; a large entry is one stream, read on one
// worker.
class CEntryPipeline {
public:
    static constexpr unsigned JOBS_PER_WORKER = 8;
    static constexpr unsigned ENTRIES_PER_WORKER = 16;
    static constexpr unsigned MAX_ENTRIES = 128;
    static constexpr unsigned BATCH_ENTRIES = 8;
    static constexpr uint64_t BATCH_BYTES = 256 * 1024;   // of stored data, as the headers give it

    // uWorkers threads (at least one) on strZipFile; reporter, which must outlive the pipeline,
    // hears the bytes each entry read, when it is finished.
    CEntryPipeline(const std::string& strZipFile, unsigned uWorkers, CReporter& reporter);
    // Stops the workers: jobs not started are dropped, running ones give up at their next piece,
    // and what the entries not finished made is released with them (a pending file is removed).
    ~CEntryPipeline();
    CEntryPipeline(const CEntryPipeline&) = delete;
    CEntryPipeline& operator=(const CEntryPipeline&) = delete;

    // The entry at place, named strName for the raises it makes, read on a worker: fnWork gets a
    // reader with that entry current and open, reads it (ReadToEnd) and returns its commit and
    // finish. uDataBytes, the entry's stored size, only groups entries into jobs. First finishes
    // the oldest jobs while the bound is reached.
    void Submit(const EntryPlace& place, const std::string& strName, uint64_t uDataBytes,
                std::function<EntryRead(WorkerReader&)> fnWork);
    // An entry whose data is only checked: read on a worker to its end, and fnFinish run in its
    // turn once the data proved sound.
    void SubmitChecked(const EntryPlace& place, const std::string& strName, uint64_t uDataBytes, EntryFinish fnFinish);
    // An entry with nothing to read on a worker, finished in its turn.
    void SubmitReady(EntryFinish fnFinish);
    // Finishes every entry handed in.
    void FinishAll();
    // The place the next entry handed in takes, and the first place not yet finished (after a
    // failure or a cancel: the entry it came at).
    uint64_t HandedIn() const { return m_uHandedIn; }
    uint64_t Finished() const { return m_uFinished; }
    // Reports uBytes of an entry's data as done, in the pieces the walk reads, so that the host
    // hears the progress one thread gives. For a finish, which runs in the entry's turn.
    void ReportRead(uint64_t uBytes);

    // Runs fnWalk, which hands the entries in; what it raises is raised once every entry handed in
    // before is finished (as one thread would have finished them before meeting it), unless one
    // of those raises first, which then ends the call. An entry's own failure ends it at once.
    template <class Fn>
    void RunInOrder(Fn&& fnWalk) {
        try {
            fnWalk();
        } catch (...) {
            if (m_bFinishFailed) throw;
            const std::exception_ptr pWalkError = std::current_exception();
            const RaisedFailure raised = LastRaisedFailure();
            try {
                FinishAll();
            } catch (...) {
                DeleteRaised(pWalkError);
                throw;
            }
            AdoptRaisedFailure(raised);
            std::rethrow_exception(pWalkError);
        }
        FinishAll();
    }

    // Reads the worker's open entry to its end, handing each piece to fnPiece(const uint8_t*,
    // uint32_t), and closes it, which raises on a CRC-32 mismatch. False when the pipeline stopped
    // meanwhile: the entry is then abandoned.
    template <class Fn>
    bool ReadToEnd(WorkerReader& worker, Fn&& fnPiece) {
        int32_t nRead = 0;
        do {
            if (m_bStopping.load(std::memory_order_relaxed)) return false;
            nRead = worker.reader.ReadCurrentEntry(worker.vecData.data(), static_cast<uint32_t>(worker.vecData.size()));
            if (nRead > 0) fnPiece(worker.vecData.data(), static_cast<uint32_t>(nRead));
            worker.uBytesRead += static_cast<uint64_t>(nRead);
            if (worker.pShownBytes) worker.pShownBytes->store(worker.uBytesRead, std::memory_order_relaxed);
        } while (nRead > 0);
        worker.reader.CloseCurrentEntry();
        return true;
    }

private:
    // An entry handed in and not yet given to a worker; no work for one that has nothing to read.
    struct Item {
        uint64_t uChainPlace;
        EntryPlace place;
        std::string strName;
        std::function<EntryRead(WorkerReader&)> fnWork;
        EntryFinish fnReady;
    };
    // An entry's result. A raise on a worker travels as an owned pointer with its record, so that a
    // result dropped unfinished frees it. No finish and no raise: abandoned.
    struct Outcome {
        uint64_t uChainPlace = 0;
        EntryFinish fnFinish;
        std::unique_ptr<CZipException> pError;
        RaisedFailure raised;
        uint64_t uBytesRead = 0;
    };
    using Outcomes = std::vector<Outcome>;

    void Add(Item item, uint64_t uDataBytes);
    // Gives the entries gathered to a worker as one job.
    void SubmitBatch();
    // A job given to a worker and not yet finished.
    struct JobInFlight {
        size_t uEntries;
        std::shared_ptr<std::atomic<uint64_t>> pFirstEntryBytes;   // read so far of its first entry
        uint64_t uReported = 0;                                     // of those, reported already
    };

    // Reads one entry on a worker; pShownBytes as in WorkerReader.
    Outcome Read(Item& item, std::atomic<uint64_t>* pShownBytes);
    // While the calling thread waits for job: reports the whole pieces its first entry has read,
    // so that the host hears a large entry's progress (and may cancel) as it is read.
    void ReportReadSoFar(JobInFlight& job);
    // Takes the oldest job's results back and finishes them in order: each entry's bytes go to the
    // reporter in the walk's pieces, then its finish runs (once its commit is made) or its raise is
    // made again here.
    void FinishOldest();
    // uReported: bytes of the entry reported already.
    void Finish(Outcome& outcome, uint64_t uReported);
    // Stops the workers' reads and commits.
    void StopAll();
    std::unique_ptr<WorkerReader> TakeReader();
    // Frees a CZipException* that pError holds; nothing for another exception.
    static void DeleteRaised(const std::exception_ptr& pError);

    std::string m_strZipFile;
    CReporter& m_reporter;
    unsigned m_uMaxJobs;
    size_t m_uMaxEntries;
    std::atomic<bool> m_bStopping{false};
    bool m_bFinishFailed = false;
    CSpares<std::unique_ptr<WorkerReader>> m_readers;   // opened, not in use; one per thread at most
    CCommitChain m_chain;
    uint64_t m_uHandedIn = 0;               // entries handed in, each a place in the chain
    uint64_t m_uFinished = 0;               // of those, finished
    std::vector<Item> m_vecBatch;           // gathered for the next job
    uint64_t m_uBatchBytes = 0;
    std::deque<JobInFlight> m_dequeJobs;   // oldest first
    size_t m_uEntriesInFlight = 0;
    // Last: its threads are joined before the readers and the chain they use go.
    COrderedWork<Outcomes> m_work;
};
