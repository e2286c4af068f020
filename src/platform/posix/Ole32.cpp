// Ole32.cpp: COM initialisation counted per thread, and random GUIDs.
#include <cerrno>
#include <cstddef>
#include <sys/random.h>

#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

namespace {

constexpr HRESULT E_INVALIDARG_RESULT = static_cast<HRESULT>(0x80070057u);

thread_local unsigned t_uComInitCount = 0;

}  // namespace

HRESULT CoInitialize(LPVOID /*pReserved*/) {
    if (SeamEnter(SeamCall::CoInitialize)) return E_FAIL;
    return t_uComInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (SeamEnter(SeamCall::CoUninitialize)) return;
    if (t_uComInitCount > 0) --t_uComInitCount;
}

HRESULT CoCreateGuid(GUID* pGuid) {
    if (SeamEnter(SeamCall::CoCreateGuid)) return E_FAIL;
    if (!pGuid) return E_INVALIDARG_RESULT;
    unsigned char aBytes[16];
    size_t uFilled = 0;
    while (uFilled < sizeof aBytes) {
        const ssize_t nGot = ::getrandom(aBytes + uFilled, sizeof aBytes - uFilled, 0);
        if (nGot < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        uFilled += static_cast<size_t>(nGot);
    }
    pGuid->Data1 = static_cast<uint32_t>(aBytes[0]) << 24 | static_cast<uint32_t>(aBytes[1]) << 16 |
                   static_cast<uint32_t>(aBytes[2]) << 8 | aBytes[3];
    pGuid->Data2 = static_cast<uint16_t>(aBytes[4] << 8 | aBytes[5]);
    // Version 4 (random) in the top nibble of Data3, the RFC 4122 variant in the top bits of Data4[0].
    pGuid->Data3 = static_cast<uint16_t>(((aBytes[6] & 0x0F) << 8 | aBytes[7]) | 0x4000);
    for (int i = 0; i < 8; ++i) pGuid->Data4[i] = aBytes[8 + i];
    pGuid->Data4[0] = static_cast<uint8_t>((pGuid->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}
