// ExtraField.cpp: the walk over the blocks of a ZIP header's extra field.
#include "foundation/ExtraField.h"

#include "foundation/ZipFormat.h"

bool FindExtraBlock(const std::string& strExtra, uint32_t uId, const uint8_t*& pData, size_t& uSize) {
    const uint8_t* pExtra = reinterpret_cast<const uint8_t*>(strExtra.data());
    size_t uPos = 0;
    while (strExtra.size() - uPos >= EXTRA_BLOCK_HEADER_BYTES) {
        const uint8_t* pBlock = pExtra + uPos;
        const size_t uBlockSize = Get16(pBlock + 2);
        if (uBlockSize > strExtra.size() - uPos - EXTRA_BLOCK_HEADER_BYTES) return false;
        if (Get16(pBlock) == uId) {
            pData = pBlock + EXTRA_BLOCK_HEADER_BYTES;
            uSize = uBlockSize;
            return true;
        }
        uPos += EXTRA_BLOCK_HEADER_BYTES + uBlockSize;
    }
    return false;
}
