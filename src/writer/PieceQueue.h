// PieceQueue.h: the pieces of the files being packed, deflated on worker threads and taken back in order.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Compression.h"
#include "foundation/OrderedWork.h"
#include "writer/PieceDeflate.h"

// The calling thread reads pieces, gives them (Submit) and takes them back deflated, oldest first
// (Take): all file and archive work, and every word to the observer, stays on it. A worker only
// runs DeflatePiece, on a Deflate state of its own kept in a pool (one per thread that may run a
// job: the workers and the caller, whose Take runs a job no worker has started). With no worker
// every piece is deflated inside Take, and no thread is started. Memory is bounded by the caller
// keeping no more than Window() pieces in flight; pieces are reused once written. Destruction
// drops the pieces not started, waits for those being deflated and joins every worker.
class CPieceQueue {
public:
    // nLevel as DeflatePiece takes it. Raises std::system_error when a thread cannot be started.
    CPieceQueue(unsigned uWorkers, int nLevel);
    ~CPieceQueue();
    CPieceQueue(const CPieceQueue&) = delete;
    CPieceQueue& operator=(const CPieceQueue&) = delete;

    // A piece to fill: one written before when there is one, else a new one.
    std::shared_ptr<SFilePiece> NewPiece();
    // Gives a filled piece to be deflated.
    void Submit(std::shared_ptr<SFilePiece> pPiece);
    // The oldest piece given and not yet taken, deflated (its nStatus may tell a failure); null
    // when none is pending. Throws what DeflatePiece threw (std::bad_alloc).
    std::shared_ptr<SFilePiece> Take();
    // A piece taken and written, for NewPiece to hand out again.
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
        CDeflater deflater;   // declared after its list: it gives its blocks back first
    };
    std::unique_ptr<SState> TakeState();
    void GiveState(std::unique_ptr<SState> pState);
    void Deflate(SFilePiece& piece);

    int m_nLevel;
    bool m_bWorkers;
    size_t m_uWindow;
    size_t m_uInFlight;
    std::mutex m_mutexStates;
    std::vector<std::unique_ptr<SState>> m_vecStates;   // the states no job holds now
    std::vector<std::shared_ptr<SFilePiece>> m_vecSpare;   // written pieces, the caller's alone
    // Declared last: destroyed first, it joins the workers before the states they use go.
    COrderedWork<std::shared_ptr<SFilePiece>> m_work;
};
