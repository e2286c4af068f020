// PieceQueue.h: the pieces of the files being packed, deflated on worker threads and taken back in order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/Compression.h"
#include "foundation/OrderedWork.h"
#include "foundation/Spares.h"
#include "writer/LevelDeflater.h"
#include "writer/PieceDeflate.h"

// The calling thread gives jobs (Submit, SubmitJob) and takes their pieces back, oldest first
// (Take), so that the archive is written, and every word said to the observer, on it and in its
// order. A job deflates a piece read by the caller, or opens and reads a small file itself; it
// runs on a worker, on a Deflate state of its own kept in a pool (one per thread that may run a
// job: the workers and the caller, whose Take runs a job no worker has started). With no worker
// every job runs inside Take, and no thread is started. Memory is bounded by the caller keeping
// no more than Window() jobs in flight; pieces are reused once written. Destruction drops the
// jobs not started, waits for those running and joins every worker.
class CPieceQueue {
public:
    // nLevel as DeflatePiece takes it. Raises std::system_error when a thread cannot be started.
    CPieceQueue(unsigned uWorkers, int nLevel);
    ~CPieceQueue();
    CPieceQueue(const CPieceQueue&) = delete;
    CPieceQueue& operator=(const CPieceQueue&) = delete;

    // A piece to fill: one written before when there is one, else a new one. Any thread.
    std::shared_ptr<SFilePiece> NewPiece();
    // Gives a filled piece to be deflated.
    void Submit(std::shared_ptr<SFilePiece> pPiece);
    // Gives a job that makes its own piece (deflating it with Deflate); its exception comes out
    // of Take.
    void SubmitJob(std::function<std::shared_ptr<SFilePiece>()> fnJob);
    // Deflates the piece on the calling thread, on a state of the pool. Any thread.
    void Deflate(SFilePiece& piece);
    // The oldest job's piece, deflated (its nStatus may tell a failure); null when its job made
    // none, or none is pending. Throws what the job threw (std::bad_alloc).
    std::shared_ptr<SFilePiece> Take();
    // A piece taken and written, for NewPiece to hand out again. Any thread.
    void Recycle(std::shared_ptr<SFilePiece> pPiece);

    bool HasWorkers() const { return m_bWorkers; }
    size_t InFlight() const { return m_uInFlight; }
    // How many pieces may be in flight: a few per worker keep each one busy while the caller
    // writes; one with no worker, which deflates each piece as it takes it.
    size_t Window() const { return m_uWindow; }

private:
    // A Deflate state and its tracked blocks, used by one thread at a time.
    struct SState {
        std::vector<void*> vecBlocks;
        CLevelDeflater deflater;   // declared after its list: it gives its blocks back first
    };

    int m_nLevel;
    bool m_bWorkers;
    size_t m_uWindow;
    size_t m_uInFlight;
    CSpares<std::unique_ptr<SState>> m_states;          // the states no job holds now
    CSpares<std::shared_ptr<SFilePiece>> m_pieces;      // pieces written, to be filled again
    // Declared last: destroyed first, it joins the workers before the states they use go.
    COrderedWork<std::shared_ptr<SFilePiece>> m_work;
};
