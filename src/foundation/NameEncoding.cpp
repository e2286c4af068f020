// NameEncoding.cpp: UTF-8 checking, the code page 437 decoding of entry names and the ANSI conversions.
#include "foundation/NameEncoding.h"

#include <cstddef>
#include <cstdint>

#include "foundation/Compression.h"
#include "foundation/ExtraField.h"
#include "foundation/ZipFormat.h"
#include "platform/Win32.h"

namespace {

// The hosts whose names, without a UTF-8 marker, are in the DOS code page: the version made by's
// high byte for MS-DOS and OS/2 FAT, OS/2 HPFS, Windows NTFS (10, and 11 as Info-ZIP's Windows
// ports write it) and VFAT. The others keep code pages of their own (Mac Roman, EBCDIC, ...) or
// none, so reading their bytes as 437 would be no more right than keeping them.
bool IsDosFamilyHost(uint32_t uHost) {
    return uHost == 0 || uHost == 6 || uHost == 10 || uHost == 11 || uHost == 14;
}

// The code points of bytes 0x80 to 0xFF in code page 437.
const uint16_t CP437_HIGH_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& str, uint32_t uCodePoint) {
    if (uCodePoint < 0x80) {
        str += static_cast<char>(uCodePoint);
    } else if (uCodePoint < 0x800) {
        str += static_cast<char>(0xC0 | (uCodePoint >> 6));
        str += static_cast<char>(0x80 | (uCodePoint & 0x3F));
    } else {
        str += static_cast<char>(0xE0 | (uCodePoint >> 12));
        str += static_cast<char>(0x80 | ((uCodePoint >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (uCodePoint & 0x3F));
    }
}

}  // namespace

bool HasNonAsciiBytes(const std::string& strName) {
    for (char c : strName)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

bool IsValidUtf8(const std::string& strName) {
    const size_t uLength = strName.size();
    for (size_t i = 0; i < uLength;) {
        const uint32_t uLead = static_cast<unsigned char>(strName[i]);
        if (uLead < 0x80) {
            ++i;
            continue;
        }
        size_t uMore;
        uint32_t uCodePoint;
        uint32_t uSmallest;
        if ((uLead & 0xE0) == 0xC0) {
            uMore = 1;
            uCodePoint = uLead & 0x1F;
            uSmallest = 0x80;
        } else if ((uLead & 0xF0) == 0xE0) {
            uMore = 2;
            uCodePoint = uLead & 0x0F;
            uSmallest = 0x800;
        } else if ((uLead & 0xF8) == 0xF0) {
            uMore = 3;
            uCodePoint = uLead & 0x07;
            uSmallest = 0x10000;
        } else {
            return false;
        }
        if (uMore >= uLength - i) return false;
        for (size_t k = 1; k <= uMore; ++k) {
            const uint32_t uNext = static_cast<unsigned char>(strName[i + k]);
            if ((uNext & 0xC0) != 0x80) return false;
            uCodePoint = (uCodePoint << 6) | (uNext & 0x3F);
        }
        // Overlong forms could spell '/' or '.' past a check that looks for them as bytes.
        if (uCodePoint < uSmallest || uCodePoint > 0x10FFFF || (uCodePoint >= 0xD800 && uCodePoint <= 0xDFFF))
            return false;
        i += uMore + 1;
    }
    return true;
}

std::string Cp437ToUtf8(const std::string& strName) {
    std::string strUtf8;
    strUtf8.reserve(strName.size() * 2);
    for (char c : strName) {
        const uint32_t uByte = static_cast<unsigned char>(c);
        AppendUtf8(strUtf8, uByte < 0x80 ? uByte : CP437_HIGH_HALF[uByte - 0x80]);
    }
    return strUtf8;
}

bool UnicodePathName(const std::string& strExtra, const std::string& strRawName, std::string& strName) {
    const uint8_t* pData = nullptr;
    size_t uSize = 0;
    if (!FindExtraBlock(strExtra, UNICODE_PATH_ID, pData, uSize)) return false;
    // The offsets count from the block's start, its id and size included.
    const size_t uBlockSize = EXTRA_BLOCK_HEADER_BYTES + uSize;
    const uint8_t* pBlock = pData - EXTRA_BLOCK_HEADER_BYTES;
    if (uBlockSize <= UNICODE_PATH_OFFSET_NAME || pBlock[UNICODE_PATH_OFFSET_VERSION] != UNICODE_PATH_VERSION)
        return false;
    const uint32_t uCrc = static_cast<uint32_t>(Crc32(0, strRawName.data(), strRawName.size()));
    if (Get32(pBlock + UNICODE_PATH_OFFSET_CRC) != uCrc) return false;
    std::string strUtf8(reinterpret_cast<const char*>(pBlock + UNICODE_PATH_OFFSET_NAME),
                        uBlockSize - UNICODE_PATH_OFFSET_NAME);
    // A zero byte would end the name short of what was checked.
    if (strUtf8.find('\0') != std::string::npos || !IsValidUtf8(strUtf8)) return false;
    strName.swap(strUtf8);
    return true;
}

std::string EntryNameAsUtf8(const std::string& strRawName, const std::string& strExtra, uint32_t uVersionMadeBy,
                            uint32_t uFlags) {
    // A flagged name is UTF-8 already and says so itself: every other reader takes it as it is,
    // whatever a Unicode Path block beside it names.
    if (uFlags & ZIP_FLAG_UTF8) return strRawName;
    std::string strName;
    if (!strExtra.empty() && UnicodePathName(strExtra, strRawName, strName)) return strName;
    if (!IsDosFamilyHost(uVersionMadeBy >> 8) || !HasNonAsciiBytes(strRawName) || IsValidUtf8(strRawName))
        return strRawName;
    return Cp437ToUtf8(strRawName);
}

std::string AnsiToUtf8(const std::string& strAnsi) {
    // A byte of the ANSI code page takes at most 3 in UTF-8; an ASCII name is both already.
    if (!HasNonAsciiBytes(strAnsi)) return strAnsi;
    std::string strUtf8(strAnsi.size() * 3, '\0');
    const DWORD dwLength = AnsiToUtf8Name(strAnsi.data(), static_cast<DWORD>(strAnsi.size()), &strUtf8[0],
                                          static_cast<DWORD>(strUtf8.size()));
    strUtf8.resize(dwLength <= strUtf8.size() ? dwLength : 0);
    return strUtf8;
}

bool Utf8ToAnsi(const std::string& strUtf8, std::string& strAnsi) {
    if (!HasNonAsciiBytes(strUtf8)) {
        strAnsi = strUtf8;
        return true;
    }
    // No character takes more bytes in a code page than in UTF-8, nor does a '_' in its place.
    std::string strOut(strUtf8.size(), '\0');
    const DWORD dwLength = Utf8ToAnsiName(strUtf8.data(), static_cast<DWORD>(strUtf8.size()), &strOut[0],
                                          static_cast<DWORD>(strOut.size()));
    if (dwLength == 0 || dwLength > strOut.size()) return false;
    strOut.resize(dwLength);
    strAnsi.swap(strOut);
    return true;
}

std::string EntryNameFromAnsiPlatform(const std::string& strRawName, const std::string& strExtra,
                                      uint32_t uVersionMadeBy, uint32_t uFlags) {
    if ((uFlags & ZIP_FLAG_UTF8) && IsValidUtf8(strRawName)) return strRawName;
    std::string strName;
    if (!strExtra.empty() && UnicodePathName(strExtra, strRawName, strName)) return strName;
    if (!IsDosFamilyHost(uVersionMadeBy >> 8) && IsValidUtf8(strRawName)) return strRawName;
    return AnsiToUtf8(strRawName);
}
