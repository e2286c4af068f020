// WideText.cpp: the conversions between UTF-8, UTF-16 and the ANSI code page on Windows.
#include "platform/win32/WideText.h"

#include <cstring>
#include <limits>

namespace {

constexpr int MAX_CHARS = std::numeric_limits<int>::max();

// The UTF-16 of cbText bytes in code page uCodePage; false when they are not of it (only asked
// for UTF-8: the ANSI code page maps every byte).
bool WideOf(UINT uCodePage, LPCSTR pszText, DWORD cbText, std::wstring* pstrWide) {
    pstrWide->clear();
    if (cbText == 0) return true;
    if (cbText > static_cast<DWORD>(MAX_CHARS)) return false;
    const DWORD dwFlags = uCodePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int nBytes = static_cast<int>(cbText);
    const int nChars = MultiByteToWideChar(uCodePage, dwFlags, pszText, nBytes, nullptr, 0);
    if (nChars <= 0) return false;
    pstrWide->resize(static_cast<size_t>(nChars));
    return MultiByteToWideChar(uCodePage, dwFlags, pszText, nBytes, &(*pstrWide)[0], nChars) == nChars;
}

// The bytes of strWide in code page uCodePage; a character the ANSI code page lacks becomes its
// best fit or '_', as the names of older archives from Windows tools have it.
std::string BytesOf(UINT uCodePage, const std::wstring& strWide) {
    if (strWide.empty() || strWide.size() > static_cast<size_t>(MAX_CHARS)) return std::string();
    const bool bUtf8 = uCodePage == CP_UTF8;
    const char chDefault = '_';
    const int nChars = static_cast<int>(strWide.size());
    const int nBytes = WideCharToMultiByte(uCodePage, 0, strWide.data(), nChars, nullptr, 0, nullptr,
                                           nullptr);
    if (nBytes <= 0) return std::string();
    std::string strBytes(static_cast<size_t>(nBytes), '\0');
    const int nWritten = WideCharToMultiByte(uCodePage, 0, strWide.data(), nChars, &strBytes[0], nBytes,
                                             bUtf8 ? nullptr : &chDefault, nullptr);
    strBytes.resize(nWritten > 0 ? static_cast<size_t>(nWritten) : 0);
    return strBytes;
}

// The result's length, copied out when it fits (the Beyond32.h rule).
DWORD Deliver(const std::string& strResult, LPSTR pszOut, DWORD cbOut) {
    const DWORD dwLength = static_cast<DWORD>(strResult.size());
    if (dwLength <= cbOut && dwLength > 0) std::memcpy(pszOut, strResult.data(), dwLength);
    return dwLength;
}

}  // namespace

namespace WideText {

bool FromUtf8(const std::string& strUtf8, std::wstring* pstrWide) {
    return WideOf(CP_UTF8, strUtf8.data(), static_cast<DWORD>(strUtf8.size()), pstrWide);
}

std::string ToUtf8(const wchar_t* pszWide, size_t uChars) { return BytesOf(CP_UTF8, std::wstring(pszWide, uChars)); }

}  // namespace WideText

DWORD AnsiToUtf8Name(LPCSTR pszText, DWORD cbText, LPSTR pszOut, DWORD cbOut) {
    std::wstring strWide;
    WideOf(CP_ACP, pszText, cbText, &strWide);
    return Deliver(BytesOf(CP_UTF8, strWide), pszOut, cbOut);
}

DWORD Utf8ToAnsiName(LPCSTR pszText, DWORD cbText, LPSTR pszOut, DWORD cbOut) {
    std::wstring strWide;
    if (!WideOf(CP_UTF8, pszText, cbText, &strWide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return Deliver(BytesOf(CP_ACP, strWide), pszOut, cbOut);
}
