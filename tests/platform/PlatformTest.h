// PlatformTest.h: small helpers shared by the platform layer's tests.
#pragma once

#include <string>
#include <sys/xattr.h>

#include "platform/Win32.h"

// Opens with the given access, share mode and disposition; inheritable when asked.
inline HANDLE OpenFile(const std::string& strPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition = OPEN_EXISTING,
                       DWORD dwFlags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(strPath.c_str(), dwAccess, dwShare, nullptr, dwDisposition, dwFlags, nullptr);
}

// Closes a layer handle when the test leaves its scope.
class CScopedHandle {
public:
    explicit CScopedHandle(HANDLE hHandle = INVALID_HANDLE_VALUE) : m_hHandle(hHandle) {}
    ~CScopedHandle() { Reset(); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    HANDLE Get() const { return m_hHandle; }
    bool IsValid() const { return m_hHandle != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE hHandle = INVALID_HANDLE_VALUE) {
        if (m_hHandle != INVALID_HANDLE_VALUE) CloseHandle(m_hHandle);
        m_hHandle = hHandle;
    }

private:
    HANDLE m_hHandle;
};

// Whether the folder's file system keeps user extended attributes (tmpfs before 6.6 does not).
inline bool HasUserXattrs(const std::string& strFile) {
    if (::setxattr(strFile.c_str(), "user.fp-probe", "1", 1, 0) != 0) return false;
    ::removexattr(strFile.c_str(), "user.fp-probe");
    return true;
}

inline uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

inline FILETIME FromTicks(uint64_t uTicks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(uTicks);
    ft.dwHighDateTime = static_cast<DWORD>(uTicks >> 32);
    return ft;
}
