// Names.cpp: the folder-level names that Windows gives a meaning of their own or refuses.
#include <cctype>
#include <cstring>
#include <string>

#include "platform/Win32.h"
#include "platform/win32/WideText.h"

namespace {

// Windows opens a device, not a file, for these names in any folder, in any case, with any
// extension and with spaces before it ("con .txt").
bool IsDeviceName(const char* pszLevel) {
    const char* pDot = std::strchr(pszLevel, '.');
    std::string strBase(pszLevel, pDot ? static_cast<size_t>(pDot - pszLevel) : std::strlen(pszLevel));
    while (!strBase.empty() && strBase.back() == ' ') strBase.pop_back();
    for (char& c : strBase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (strBase == "CON" || strBase == "PRN" || strBase == "AUX" || strBase == "NUL" || strBase == "CONIN$" ||
        strBase == "CONOUT$")
        return true;
    return strBase.size() == 4 && (strBase.compare(0, 3, "COM") == 0 || strBase.compare(0, 3, "LPT") == 0) &&
           strBase[3] >= '1' && strBase[3] <= '9';
}

// Windows drops trailing dots and spaces, so ".. " and "..." name what ".." names (or nothing
// at all); a lone "." is this folder and harmless.
bool IsDotsLevel(const char* pszLevel) {
    if (std::strcmp(pszLevel, ".") == 0) return false;
    for (const char* p = pszLevel; *p; ++p)
        if (*p != '.' && *p != ' ') return false;
    return true;
}

// Windows drops a level's trailing dots and spaces, so "notes." would be made as "notes".
bool HasTrailingDotOrSpace(const char* pszLevel) {
    const size_t uLength = std::strlen(pszLevel);
    return uLength > 0 && (pszLevel[uLength - 1] == '.' || pszLevel[uLength - 1] == ' ') &&
           std::strcmp(pszLevel, ".") != 0;
}

// The characters no Windows name may hold; ':' would name a stream of another file.
bool HasRefusedCharacter(const char* pszLevel) {
    for (const char* p = pszLevel; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) return true;
    }
    return false;
}

// "C:" and "c:notes.txt" name a drive, or a folder on it, instead of a level here.
bool IsDriveForm(const char* pszLevel) {
    return std::isalpha(static_cast<unsigned char>(pszLevel[0])) && pszLevel[1] == ':';
}

}  // namespace

bool IsDeviceNameLevel(const char* pszLevel) { return pszLevel != nullptr && IsDeviceName(pszLevel); }

bool IsReservedNameLevel(const char* pszLevel, bool bFirstLevel) {
    if (!pszLevel) return false;
    return IsDeviceName(pszLevel) || IsDotsLevel(pszLevel) || HasTrailingDotOrSpace(pszLevel) ||
           HasRefusedCharacter(pszLevel) || (bFirstLevel && IsDriveForm(pszLevel));
}
