// PendingFile.cpp: the root folder handle, and the pending file over the platform's pending handle.
#include "foundation/PendingFile.h"

namespace {

// The access field of the open flags (BaseFile.h).
constexpr uint32_t ACCESS_FIELD_MASK = 0x3u;

}  // namespace

bool CFolderHandle::Open(const std::string& strFolder) {
    Close();
    m_hFolder = CreateFileA(strFolder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (m_hFolder == INVALID_HANDLE_VALUE) return false;
    // A plain file opened this way would make every name below it fail later, less clearly.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(m_hFolder, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Close();
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

void CFolderHandle::Close() {
    if (m_hFolder != INVALID_HANDLE_VALUE) CloseHandle(m_hFolder);
    m_hFolder = INVALID_HANDLE_VALUE;
}

bool CPendingFile::Open(HANDLE hRoot, const std::string& strTarget, uint32_t uFlags) {
    Discard();
    if ((uFlags & ACCESS_FIELD_MASK) != BF_ACCESS_WRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return m_file.OpenPendingBeneath(hRoot, strTarget.c_str()) != FALSE;
}
