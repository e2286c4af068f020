// LevelDeflater.cpp: picks the engine for a level and passes the cursor to it and back.
#include "writer/LevelDeflater.h"

namespace {

// Starts deflater at nLevel, reusing its state when it has that level already.
template <class Deflater>
int StartOn(Deflater& deflater, int nLevel, void* pOpaque) {
    return deflater.IsReady() && deflater.Level() == nLevel ? deflater.Reset() : deflater.Init(nLevel, pOpaque);
}

// The engines' cursors are alike but of two types; the caller's cursor goes in and comes back.
template <class Deflater>
int DeflateOn(Deflater& deflater, CLevelDeflater& cursor, bool bFinish) {
    deflater.m_pNextIn = cursor.m_pNextIn;
    deflater.m_uAvailIn = cursor.m_uAvailIn;
    deflater.m_pNextOut = cursor.m_pNextOut;
    deflater.m_uAvailOut = cursor.m_uAvailOut;
    const int nStatus = deflater.Deflate(bFinish);
    cursor.m_pNextIn = deflater.m_pNextIn;
    cursor.m_uAvailIn = deflater.m_uAvailIn;
    cursor.m_pNextOut = deflater.m_pNextOut;
    cursor.m_uAvailOut = deflater.m_uAvailOut;
    return nStatus;
}

}  // namespace

CLevelDeflater::CLevelDeflater()
    : m_pNextIn(nullptr), m_uAvailIn(0), m_pNextOut(nullptr), m_uAvailOut(0), m_bZlib(false), m_bStarted(false) {}

int CLevelDeflater::Start(int nLevel, void* pOpaque) {
    m_bStarted = false;
    if (nLevel != -1 && (nLevel < 1 || nLevel > 9)) return ZS_STREAM_ERROR;
#if FOLDERPACK_DEFLATE_ISAL
    m_bZlib = nLevel != 1;
    const int nStatus = m_bZlib ? StartOn(m_zlib, nLevel, pOpaque) : StartOn(m_engine, nLevel, pOpaque);
#else
    const int nStatus = StartOn(m_engine, nLevel, pOpaque);
#endif
    m_bStarted = nStatus == ZS_OK;
    return nStatus;
}

int CLevelDeflater::Deflate(bool bFinish) {
    if (!m_bStarted) return ZS_STREAM_ERROR;
#if FOLDERPACK_DEFLATE_ISAL
    if (m_bZlib) return DeflateOn(m_zlib, *this, bFinish);
#endif
    return DeflateOn(m_engine, *this, bFinish);
}
