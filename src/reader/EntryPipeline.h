// EntryPipeline.h: entries read on worker threads, each worker with a reader of its own on the
// archive, and finished (committed, reported) on the calling thread in the archive's order.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/OrderedWork.h"
#include "foundation/Reporter.h"
#include "foundation/ZUBaseFile.h"
#include "reader/UnzipFile.h"

// What the calling thread does with an entry once every earlier one is finished: commit its file,
// report it. It may raise, which ends the call.
using EntryFinish = std::function<void()>;

// A worker's own reader of the archive and the buffer it reads entries through.
struct WorkerReader {
    static constexpr uint32_t DATA_BUFFER_BYTES = 65536;   // the walk's piece, so progress steps alike

    explicit WorkerReader(const std::string& strZipFile) : reader(strZipFile.c_str()), vecData(DATA_BUFFER_BYTES) {}
    CUnzipFile reader;
    std::vector<uint8_t> vecData;
    uint64_t uBytesRead = 0;   // of the job running on it
};

// The walk (on the calling thread) hands each entry in, in the archive's order; workers read the
// entries' data, and each entry's finish runs on the calling thread once all earlier ones have
// run. So the observer hears everything from the calling thread and in the order one thread
// would give, and a failure leaves done exactly what one thread would have done before it. At
// most ENTRIES_PER_WORKER entries per worker are in flight: their memory and open files are
// bounded whatever the archive holds; a large entry is one stream, read on one worker.
class CEntryPipeline {
public:
    static constexpr unsigned ENTRIES_PER_WORKER = 2;

    // uWorkers threads (at least one) on strZipFile; reporter, which must outlive the pipeline,
    // hears the bytes each entry read, when it is finished.
    CEntryPipeline(const std::string& strZipFile, unsigned uWorkers, CReporter& reporter);
    // Stops the workers: jobs not started are dropped, running ones give up at their next piece,
    // and what the entries not finished made is released with them (a pending file is removed).
    ~CEntryPipeline();
    CEntryPipeline(const CEntryPipeline&) = delete;
    CEntryPipeline& operator=(const CEntryPipeline&) = delete;

    // The entry at place, named strName for the raises it makes, read on a worker: fnWork gets a
    // reader with that entry current and open, reads it (ReadToEnd) and returns its finish, or
    // none. First finishes the oldest entries while the bound is reached.
    void Submit(const EntryPlace& place, const std::string& strName, std::function<EntryFinish(WorkerReader&)> fnWork);
    // An entry with nothing to read on a worker, finished in its turn.
    void SubmitReady(EntryFinish fnFinish);
    // Finishes every entry handed in.
    void FinishAll();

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
        } while (nRead > 0);
        worker.reader.CloseCurrentEntry();
        return true;
    }

private:
    // A job's result. A raise on a worker travels as an owned pointer with its record, so that a
    // result dropped unfinished frees it.
    struct Outcome {
        EntryFinish fnFinish;
        std::unique_ptr<CZipException> pError;
        RaisedFailure raised;
        uint64_t uBytesRead = 0;
    };

    // Takes the oldest result back and finishes it: its bytes go to the reporter in the walk's
    // pieces, then its finish runs or its raise is made again here.
    void FinishOldest();
    void Finish(Outcome& outcome);
    std::unique_ptr<WorkerReader> TakeReader();
    void GiveBackReader(std::unique_ptr<WorkerReader> pWorker);
    // Frees a CZipException* that pError holds; nothing for another exception.
    static void DeleteRaised(const std::exception_ptr& pError);

    std::string m_strZipFile;
    CReporter& m_reporter;
    unsigned m_uMaxInFlight;
    std::atomic<bool> m_bStopping{false};
    bool m_bFinishFailed = false;
    std::mutex m_mutexReaders;
    std::vector<std::unique_ptr<WorkerReader>> m_vecFreeReaders;   // opened, not in use
    // Last: its threads are joined before the readers they use go.
    COrderedWork<Outcome> m_work;
};
