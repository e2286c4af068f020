// WideText.h: UTF-8 names to and from the UTF-16 of the wide calls, for win32/ alone (not for callers).
#pragma once

#include <string>

#include "platform/Win32.h"

namespace WideText {

// The UTF-16 form of strUtf8; false when its bytes are no UTF-8, which no wide name can spell.
bool FromUtf8(const std::string& strUtf8, std::wstring* pstrWide);
// The UTF-8 form of uChars UTF-16 units; a lone surrogate becomes U+FFFD.
std::string ToUtf8(const wchar_t* pszWide, size_t uChars);
inline std::string ToUtf8(const std::wstring& strWide) { return ToUtf8(strWide.data(), strWide.size()); }

}  // namespace WideText

// True for a level that opens a device in any folder (CON, nul.txt, "com1 .log"); Names.cpp.
bool IsDeviceNameLevel(const char* pszLevel);
