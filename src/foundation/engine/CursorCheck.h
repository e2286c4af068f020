// CursorCheck.h: what an engine's call may report back through the door's cursor, and the clamp.
#pragma once

#include <cstdint>

namespace EngineCursor {

// One side of a call's cursor (input or output) as the engine left it, checked against what the
// call gave it: at most uGiven bytes left, and the pointer moved on by exactly what was used. The
// door's callers index their buffers by these counts, so an engine's wrapped or stray value
// (ISA-L 2.30 hands back more room than it had on some damaged streams) must never pass.
// Impossible values are replaced by "nothing used" (pStart, uGiven) and false is returned; the
// engine must then report a failure and be asked nothing more until a reset.
template <class TByte>
bool KeepSide(TByte* pStart, uint32_t uGiven, TByte*& pNext, uint32_t& uLeft) {
    // Compared as addresses: a pointer outside the buffer may not even be subtracted.
    const uintptr_t uStart = reinterpret_cast<uintptr_t>(pStart);
    const uintptr_t uNext = reinterpret_cast<uintptr_t>(pNext);
    if (uLeft <= uGiven && uNext >= uStart && uNext - uStart == uGiven - uLeft) return true;
    pNext = pStart;
    uLeft = uGiven;
    return false;
}

// Both sides of a call: true when the engine's counts are possible; else both sides are left as
// "nothing used", so that no byte of a call whose counts cannot be trusted is taken for output.
template <class TIn, class TOut>
bool KeepCursor(TIn* pInStart, uint32_t uInGiven, TIn*& pNextIn, uint32_t& uInLeft, TOut* pOutStart,
                uint32_t uOutGiven, TOut*& pNextOut, uint32_t& uOutLeft) {
    const bool bIn = KeepSide(pInStart, uInGiven, pNextIn, uInLeft);
    const bool bOut = KeepSide(pOutStart, uOutGiven, pNextOut, uOutLeft);
    if (bIn && bOut) return true;
    pNextIn = pInStart;
    uInLeft = uInGiven;
    pNextOut = pOutStart;
    uOutLeft = uOutGiven;
    return false;
}

// Takes the cursor an engine's call left (pNextIn, uAvailIn, pNextOut, uAvailOut) into the door's
// cursor (a CDeflater, CInflater or CMethodDecoder), checked by KeepCursor against what the door's
// cursor gave the call; false when the counts cannot be, the door's cursor then as given.
template <class TCursor>
bool TakeCursor(TCursor& cursor, const uint8_t* pNextIn, uint32_t uAvailIn, uint8_t* pNextOut, uint32_t uAvailOut) {
    const bool bKept = KeepCursor(cursor.m_pNextIn, cursor.m_uAvailIn, pNextIn, uAvailIn, cursor.m_pNextOut,
                                  cursor.m_uAvailOut, pNextOut, uAvailOut);
    cursor.m_pNextIn = pNextIn;
    cursor.m_uAvailIn = uAvailIn;
    cursor.m_pNextOut = pNextOut;
    cursor.m_uAvailOut = uAvailOut;
    return bKept;
}

}  // namespace EngineCursor
