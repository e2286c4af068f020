// ErrorText.cpp: the system's words for an error code, as FormatMessageA gives them.
#include <cstdio>

#include "platform/Win32.h"

DWORD GetSystemErrorTextA(DWORD dwError, char* pszText, DWORD cchText) {
    if (pszText == nullptr || cchText == 0) return 0;
    DWORD dwLength = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                                    0, pszText, cchText, nullptr);
    if (dwLength == 0) {
        const int nLength = std::snprintf(pszText, cchText, "Error %lu", static_cast<unsigned long>(dwError));
        if (nLength < 0) return 0;
        return static_cast<DWORD>(nLength) < cchText ? static_cast<DWORD>(nLength) : cchText - 1;
    }
    // The system's text ends in a period and a line end, which a message that goes on cannot use.
    while (dwLength > 0 && (pszText[dwLength - 1] == '\r' || pszText[dwLength - 1] == '\n' ||
                            pszText[dwLength - 1] == ' ' || pszText[dwLength - 1] == '.'))
        pszText[--dwLength] = '\0';
    return dwLength;
}
