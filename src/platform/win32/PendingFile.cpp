// PendingFile.cpp: pending files on Windows: a named temporary beside the target, renamed when committed.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/BeneathPath.h"
#include "platform/PendingName.h"
#include "platform/Seam.h"
#include "platform/Win32.h"
#include "platform/win32/CheckedPath.h"

namespace {

// What the commit or the discard of one open pending handle needs; the paths are below the root.
struct CPendingRecord {
    HANDLE hFile = INVALID_HANDLE_VALUE;
    HANDLE hRoot = INVALID_HANDLE_VALUE;
    std::string strTemporary;
    std::string strTarget;
};

// The open pending handles. Made on first use and never destroyed, so no work runs at load or exit.
struct CPendingTable {
    std::mutex mutex;
    std::vector<CPendingRecord> vecRecords;
};

CPendingTable& Table() {
    static CPendingTable* pTable = new CPendingTable;
    return *pTable;
}

// Takes the record of hFile out of the table; false when the handle is no pending file.
bool TakeRecord(HANDLE hFile, CPendingRecord* pRecord) {
    CPendingTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = std::find_if(table.vecRecords.begin(), table.vecRecords.end(),
                           [hFile](const CPendingRecord& record) { return record.hFile == hFile; });
    if (it == table.vecRecords.end()) return false;
    *pRecord = std::move(*it);
    table.vecRecords.erase(it);
    return true;
}

// Removes the temporary file; one made read-only for its entry refuses deletion until that is undone.
BOOL RemoveTemporary(const CPendingRecord& record) {
    if (DeleteFileBeneathA(record.hRoot, record.strTemporary.c_str())) return TRUE;
    if (GetLastError() != ERROR_ACCESS_DENIED ||
        !SetFileAttributesBeneathA(record.hRoot, record.strTemporary.c_str(), FILE_ATTRIBUTE_NORMAL))
        return FALSE;
    return DeleteFileBeneathA(record.hRoot, record.strTemporary.c_str());
}

// The same for a temporary whose whole path is known already.
BOOL RemoveTemporaryAt(const std::wstring& strPath) {
    if (DeleteFileW(strPath.c_str())) return TRUE;
    if (GetLastError() != ERROR_ACCESS_DENIED || !SetFileAttributesW(strPath.c_str(), FILE_ATTRIBUTE_NORMAL))
        return FALSE;
    return DeleteFileW(strPath.c_str());
}

// Closes the record's handle and removes its file. The file goes with the handle when it can: the
// handle needs no name resolved again, which may fail where the first resolution did not (the
// root's final path, a level's attributes); only where the system refuses that is the name removed.
// False with the last error when the file is still there.
BOOL CloseAndRemove(const CPendingRecord& record) {
    // The read-only attribute an entry gave the file would refuse the deletion.
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Its one member is named by a macro of the system's headers, so it is not named here.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    const bool bMarked = SetFileInformationByHandle(record.hFile, FileBasicInfo, &basic, sizeof basic) &&
                         SetFileInformationByHandle(record.hFile, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(record.hFile);
    if (bMarked) return TRUE;
    try {
        return RemoveTemporary(record);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// CloseAndRemove for the ways out after a failure, which keep their own last error.
void CloseAndRemoveQuietly(const CPendingRecord& record, DWORD dwError) {
    CloseAndRemove(record);
    SetLastError(dwError);
}

}  // namespace

PendingName::COwner PendingName::ThisProcess() {
    // Windows has no fork, so the process is found once. Two threads may both find it, alike.
    static uint32_t s_uStart = 0;
    static bool s_bFound = false;
    if (!__atomic_load_n(&s_bFound, __ATOMIC_ACQUIRE)) {
        FILETIME ftCreation, ftExit, ftKernel, ftUser;
        uint32_t uStart = 0;   // unknown: others go by the id alone
        if (GetProcessTimes(GetCurrentProcess(), &ftCreation, &ftExit, &ftKernel, &ftUser)) {
            const uint64_t uTime = (static_cast<uint64_t>(ftCreation.dwHighDateTime) << 32) | ftCreation.dwLowDateTime;
            uStart = static_cast<uint32_t>(uTime / 10000u);
        }
        __atomic_store_n(&s_uStart, uStart, __ATOMIC_RELAXED);
        __atomic_store_n(&s_bFound, true, __ATOMIC_RELEASE);
    }
    return COwner{static_cast<uint32_t>(GetCurrentProcessId()), __atomic_load_n(&s_uStart, __ATOMIC_RELAXED)};
}

HANDLE CreatePendingFileBeneathA(HANDLE hRoot, LPCSTR pszTarget) {
    if (SeamEnter(SeamCall::CreatePendingFileBeneathA)) return INVALID_HANDLE_VALUE;
    try {
        // The target's own name is checked now, before anything is made: the temporary's creation
        // checks only the folder levels they share.
        std::vector<std::string> vecLevels;
        DWORD dwError = BeneathPath::Split(pszTarget, &vecLevels);
        for (const std::string& strLevel : vecLevels)
            if (strLevel.find(':') != std::string::npos) dwError = ERROR_INVALID_NAME;
        if (dwError != NO_ERROR) {
            SetLastError(dwError);
            return INVALID_HANDLE_VALUE;
        }
        CPendingRecord record;
        record.hRoot = hRoot;
        std::string strFolder;
        for (size_t i = 0; i + 1 < vecLevels.size(); ++i) strFolder += vecLevels[i] + "\\";
        record.strTarget = strFolder + vecLevels.back();
        CPendingTable& table = Table();
        for (int nTry = 0; nTry < PendingName::NAME_TRIES; ++nTry) {
            char szName[PendingName::NAME_CHARS];
            PendingName::Next(szName);
            record.strTemporary = strFolder + szName;
            // Delete access, so that a file that is not to be kept goes with its handle.
            record.hFile = CreateFileBeneathA(hRoot, record.strTemporary.c_str(), GENERIC_WRITE | DELETE, 0, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL);
            if (record.hFile != INVALID_HANDLE_VALUE) break;
            dwError = GetLastError();
            if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
        }
        if (record.hFile == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
        try {
            std::lock_guard<std::mutex> lock(table.mutex);
            table.vecRecords.push_back(record);
        } catch (const std::bad_alloc&) {
            CloseAndRemoveQuietly(record, ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(NO_ERROR);
        return record.hFile;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL CommitPendingFileA(HANDLE hFile) {
    const bool bArmed = SeamEnter(SeamCall::CommitPendingFileA);
    const DWORD dwArmedError = GetLastError();
    CPendingRecord record;
    if (!TakeRecord(hFile, &record)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (bArmed) {
        CloseAndRemoveQuietly(record, dwArmedError);
        return FALSE;
    }
    // Both names are resolved while the handle is still open, so that a failure there still
    // removes the file through it; the removal after a failed move takes the path the move took.
    std::wstring strFrom;
    std::wstring strTo;
    try {
        if (!CheckedPath(record.hRoot, record.strTemporary.c_str(), &strFrom) ||
            !CheckedPath(record.hRoot, record.strTarget.c_str(), &strTo)) {
            CloseAndRemoveQuietly(record, GetLastError());
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        CloseAndRemoveQuietly(record, ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Windows moves a file only once its handle is closed.
    CloseHandle(record.hFile);
    if (MoveFileExW(strFrom.c_str(), strTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return TRUE;
    const DWORD dwError = GetLastError();
    RemoveTemporaryAt(strFrom);
    SetLastError(dwError);
    return FALSE;
}

BOOL DiscardPendingFileA(HANDLE hFile) {
    const bool bArmed = SeamEnter(SeamCall::DiscardPendingFileA);
    const DWORD dwArmedError = GetLastError();
    CPendingRecord record;
    if (!TakeRecord(hFile, &record)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const BOOL bRemoved = CloseAndRemove(record);
    if (!bArmed) return bRemoved;
    SetLastError(dwArmedError);
    return FALSE;
}
