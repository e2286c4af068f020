// PieceQueue.cpp: the pieces of the files being packed, deflated on worker threads and taken back in order.
#include "writer/PieceQueue.h"

#include <utility>

namespace {

// In flight per worker: one being deflated, one waiting, so that no worker waits on the caller.
const size_t PIECES_PER_WORKER = 2;
// Kept beyond the window: those held by the readers and the one being written.
const size_t SPARE_PIECES = 4;

}  // namespace

CPieceQueue::CPieceQueue(unsigned uWorkers, int nLevel)
    : m_nLevel(nLevel),
      m_bWorkers(uWorkers > 0),
      m_uWindow(uWorkers == 0 ? 1 : uWorkers * PIECES_PER_WORKER),
      m_uInFlight(0),
      // Each thread that runs a job holds one state at most: every one given back is kept.
      m_states(uWorkers + 1),
      m_pieces(m_uWindow + SPARE_PIECES),
      m_work(uWorkers) {}

CPieceQueue::~CPieceQueue() = default;

std::shared_ptr<SFilePiece> CPieceQueue::NewPiece() {
    std::shared_ptr<SFilePiece> pPiece = m_pieces.Take();
    return pPiece ? pPiece : std::make_shared<SFilePiece>();
}

void CPieceQueue::Submit(std::shared_ptr<SFilePiece> pPiece) {
    m_work.Submit([this, pPiece] {
        Deflate(*pPiece);
        return pPiece;
    });
    ++m_uInFlight;
}

void CPieceQueue::SubmitJob(std::function<std::shared_ptr<SFilePiece>()> fnJob) {
    m_work.Submit(std::move(fnJob));
    ++m_uInFlight;
}

std::shared_ptr<SFilePiece> CPieceQueue::Take() {
    std::shared_ptr<SFilePiece> pPiece;
    if (!m_work.Next(pPiece)) return nullptr;
    --m_uInFlight;
    return pPiece;
}

void CPieceQueue::Recycle(std::shared_ptr<SFilePiece> pPiece) {
    // As many as can be in flight, and the few being read or written: more are never asked for.
    // A small file's piece, as large as the file, goes: it would hold little.
    if (pPiece->vecData.size() < PACK_WINDOW_BYTES + PACK_PIECE_BYTES) return;
    m_pieces.Give(std::move(pPiece));
}

void CPieceQueue::Deflate(SFilePiece& piece) {
    std::unique_ptr<SState> pState = m_states.Take();
    if (!pState) pState.reset(new SState);
    // A throw (the output could not grow) drops this state: its deflater gives its blocks back.
    DeflatePiece(piece, m_nLevel, pState->deflater, &pState->vecBlocks);
    m_states.Give(std::move(pState));
}
