// BaseFile.cpp: CBaseFile, one Win32 file handle opened from a compact word of open flags.
#include "foundation/BaseFile.h"

#include <cstring>

namespace {

DWORD AccessFromFlags(uint32_t uFlags) {
    switch (uFlags & 0x3u) {
    case BF_ACCESS_READ: return GENERIC_READ;
    case BF_ACCESS_WRITE: return GENERIC_WRITE;
    case BF_ACCESS_READ_WRITE: return GENERIC_READ | GENERIC_WRITE;
    default: return 0;   // value 3: the handle gives no data access at all
    }
}

// Only three share values grant anything; the unnamed ones (0x10, 0x50, 0x60, 0x70) share nothing.
DWORD ShareFromFlags(uint32_t uFlags) {
    switch (uFlags & 0x70u) {
    case BF_SHARE_READ: return FILE_SHARE_READ;
    case BF_SHARE_WRITE: return FILE_SHARE_WRITE;
    case BF_SHARE_READ_WRITE: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
    }
}

// BF_KEEP_EXISTING means something only beside BF_CREATE.
DWORD DispositionFromFlags(uint32_t uFlags) {
    if ((uFlags & BF_CREATE_NEW) != 0) return CREATE_NEW;
    if ((uFlags & BF_CREATE) == 0) return OPEN_EXISTING;
    return (uFlags & BF_KEEP_EXISTING) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS;
}

DWORD FlagsAndAttributesFromFlags(uint32_t uFlags) {
    DWORD dwResult = FILE_ATTRIBUTE_NORMAL;
    if (uFlags & BF_NO_BUFFERING) dwResult |= FILE_FLAG_NO_BUFFERING;
    if (uFlags & BF_WRITE_THROUGH) dwResult |= FILE_FLAG_WRITE_THROUGH;
    if (uFlags & BF_RANDOM_ACCESS) dwResult |= FILE_FLAG_RANDOM_ACCESS;
    if (uFlags & BF_SEQUENTIAL_SCAN) dwResult |= FILE_FLAG_SEQUENTIAL_SCAN;
    return dwResult;
}

// A low half of 0xFFFFFFFF is a valid position unless the last error says otherwise, so the
// error is cleared before the call.
uint64_t MovePointer(HANDLE hFile, int64_t nOffset, DWORD dwOrigin) {
    const uint64_t uOffset = static_cast<uint64_t>(nOffset);
    LONG nHigh = static_cast<LONG>(static_cast<uint32_t>(uOffset >> 32));
    const LONG nLow = static_cast<LONG>(static_cast<uint32_t>(uOffset));
    SetLastError(NO_ERROR);
    const DWORD dwLow = SetFilePointer(hFile, nLow, &nHigh, dwOrigin);
    if (dwLow == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
    return (static_cast<uint64_t>(static_cast<uint32_t>(nHigh)) << 32) | dwLow;
}

}  // namespace

CBaseFile::CBaseFile() : m_hHandle(INVALID_HANDLE_VALUE), m_bPending(false) { m_szPath[0] = '\0'; }

CBaseFile::~CBaseFile() { CloseHandleOnly(); }

void CBaseFile::CloseHandleOnly() {
    if (!IsOpen()) return;
    // Windows' CloseHandle would leave a pending file's temporary name behind.
    if (m_bPending) DiscardPendingFileA(m_hHandle);
    else CloseHandle(m_hHandle);
    m_hHandle = INVALID_HANDLE_VALUE;
    m_bPending = false;
}

BOOL CBaseFile::Open(const char* pszPath, uint32_t uFlags) {
    // Reopening must not leak the handle held so far.
    if (IsOpen()) Close();

    if (!KeepPath(pszPath)) return FALSE;

    SECURITY_ATTRIBUTES security;
    security.nLength = 12;   // the record's size in the 32-bit Windows layout
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = (uFlags & BF_NO_INHERIT) != 0 ? FALSE : TRUE;

    HANDLE hFile = CreateFileA(m_szPath, AccessFromFlags(uFlags), ShareFromFlags(uFlags), &security,
                               DispositionFromFlags(uFlags), FlagsAndAttributesFromFlags(uFlags), nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    m_hHandle = hFile;
    return TRUE;
}

BOOL CBaseFile::OpenBeneath(HANDLE hRoot, const char* pszRelative, uint32_t uFlags, bool bFollowLink) {
    if (IsOpen()) Close();
    if (!KeepPath(pszRelative)) return FALSE;
    // Handles made here are never inherited: they serve one entry of one run.
    auto pfnCreate = bFollowLink ? CreateFileBeneathFollowingA : CreateFileBeneathA;
    HANDLE hFile = pfnCreate(hRoot, m_szPath, AccessFromFlags(uFlags), ShareFromFlags(uFlags),
                             DispositionFromFlags(uFlags), FlagsAndAttributesFromFlags(uFlags));
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    m_hHandle = hFile;
    return TRUE;
}

BOOL CBaseFile::OpenPendingBeneath(HANDLE hRoot, const char* pszTarget) {
    if (IsOpen()) Close();
    // A caller that looks at the last error must not find an older one's there.
    if (!KeepPath(pszTarget)) {
        SetLastError(pszTarget ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE hFile = CreatePendingFileBeneathA(hRoot, m_szPath);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    m_hHandle = hFile;
    m_bPending = true;
    return TRUE;
}

bool CBaseFile::CommitPending() {
    if (!IsOpen() || !m_bPending) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The call ends the handle whatever its result.
    const bool bCommitted = CommitPendingFileA(m_hHandle) != FALSE;
    m_hHandle = INVALID_HANDLE_VALUE;
    m_bPending = false;
    m_szPath[0] = '\0';
    return bCommitted;
}

bool CBaseFile::KeepPath(const char* pszPath) {
    m_szPath[0] = '\0';
    // A longer path is refused before anything is copied; the system would refuse it anyway.
    if (pszPath == nullptr) return false;
    const size_t uLength = std::strlen(pszPath);
    if (uLength >= PATH_CHARS) return false;
    std::memcpy(m_szPath, pszPath, uLength + 1);
    return true;
}

void CBaseFile::Close() {
    CloseHandleOnly();
    m_szPath[0] = '\0';
}

uint32_t CBaseFile::Read(void* pBuffer, uint32_t uCount) {
    if (uCount == 0) return 0;
    DWORD dwRead = 0;
    if (!ReadFile(m_hHandle, pBuffer, uCount, &dwRead, nullptr)) return 0;
    return dwRead;
}

bool CBaseFile::Write(const void* pBuffer, uint32_t uCount) {
    if (uCount == 0) return true;
    DWORD dwWritten = 0;
    if (!WriteFile(m_hHandle, pBuffer, uCount, &dwWritten, nullptr)) return false;
    return dwWritten == uCount;
}

bool CBaseFile::ReadSome(void* pBuffer, uint32_t uCount, uint32_t& uRead) {
    uRead = 0;
    if (uCount == 0) return true;
    DWORD dwRead = 0;
    if (!ReadFile(m_hHandle, pBuffer, uCount, &dwRead, nullptr)) return false;
    uRead = dwRead;
    return true;
}

uint64_t CBaseFile::GetLength() {
    DWORD dwHigh = 0;
    SetLastError(NO_ERROR);
    const DWORD dwLow = GetFileSize(m_hHandle, &dwHigh);
    if (dwLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (static_cast<uint64_t>(dwHigh) << 32) | dwLow;
}

uint64_t CBaseFile::Seek(int64_t nOffset, uint32_t uOrigin) { return MovePointer(m_hHandle, nOffset, uOrigin); }

bool CBaseFile::Truncate() { return IsOpen() && SetEndOfFile(m_hHandle) != FALSE; }

const char* CBaseFile::GetFilePath() { return m_szPath; }

uint64_t CBaseFile::GetPosition() { return MovePointer(m_hHandle, 0, FILE_CURRENT); }

bool CBaseFile::SetExecutePermissions(uint32_t uUnixMode) {
    if (!IsOpen()) return false;
    return SetExecutePermissionsByHandle(m_hHandle, uUnixMode) != FALSE;
}

uint32_t CBaseFile::GetUnixMode() { return IsOpen() ? GetUnixModeByHandle(m_hHandle) : 0; }

bool CBaseFile::GetIdentity(FileIdentity& identity) {
    if (!IsOpen()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    std::memset(&info, 0, sizeof(info));
    if (!GetFileInformationByHandle(m_hHandle, &info)) return false;
    identity.uVolume = info.dwVolumeSerialNumber;
    identity.uIndexHigh = info.nFileIndexHigh;
    identity.uIndexLow = info.nFileIndexLow;
    return true;
}
