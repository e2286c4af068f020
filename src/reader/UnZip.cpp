// UnZip.cpp: the folder extractor, which unpacks one archive below one destination folder.
#include "reader/UnZip.h"

#include <vector>

#include "foundation/BaseFile.h"
#include "foundation/EntryInfo.h"
#include "foundation/FileTime.h"
#include "foundation/NameEncoding.h"
#include "foundation/Path.h"
#include "foundation/PendingFile.h"
#include "platform/Win32.h"
#include "reader/UnzipFile.h"

namespace {

// The attributes an entry brings to its file; the others describe the entry's kind or are not ours
// to set.
constexpr uint32_t RESTORED_ATTRIBUTES =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The pending file is written by this extraction alone.
constexpr uint32_t PENDING_FILE_FLAGS = BF_ACCESS_WRITE | BF_SHARE_NONE;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The version made by's high byte of a Unix host, whose external attributes carry the file's mode
// in their high 16 bits.
constexpr uint32_t UNIX_HOST = 3;
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_TYPE_REGULAR = 0100000;
constexpr uint32_t UNIX_EXECUTE_BITS = 0111;

// The execute bits an entry brings to its file: only from a Unix host and for a regular file (a
// link's mode says nothing of the file that holds its text here), and never the set-id or sticky
// bits: a set-id file would run with the rights of whoever unpacked it.
uint32_t ExecuteBitsOf(const EntryInfo& info) {
    if ((info.uVersionMadeBy >> 8) != UNIX_HOST) return 0;
    const uint32_t uMode = info.uExternalAttr >> 16;
    return (uMode & UNIX_TYPE_MASK) == UNIX_TYPE_REGULAR ? uMode & UNIX_EXECUTE_BITS : 0;
}

}  // namespace

CUnZip::CUnZip(std::string strZipFile, std::string strDestFolder)
    : m_strZipFile(std::move(strZipFile)), m_strDestFolder(std::move(strDestFolder)) {
    if (!IsExistingFile(m_strDestFolder)) CreateDirectoryA(m_strDestFolder.c_str(), nullptr);
}

void CUnZip::Extract() {
    m_setDirs.clear();
    m_vecFolderEntries.clear();
    std::vector<uint8_t> vecData(DATA_BUFFER_BYTES);
    EntryInfo info = EntryInfo();
    info.tModified = 0;
    CUnzipFile reader(m_strZipFile.c_str());
    // After the archive, so that a bad archive reports its own cause. Every name below is
    // resolved through this handle, never through the destination's path again.
    CFolderHandle dest;
    if (!dest.Open(m_strDestFolder)) reader.ThrowZipError(ZE_ERRNO);
    reader.GoToFirstEntry();
    do {
        ExtractEntry(reader, dest, info, vecData.data());
    } while (reader.GoToNextEntry());
    reader.CloseArchive();
    ApplyFolderEntries(dest);
}

bool CUnZip::SplitSafeName(const std::string& strName, std::vector<std::string>& vecLevels, bool& bFolder) {
    vecLevels.clear();
    // Network and device forms ("\\server\share", "\\?\C:\"); one leading separator is the
    // library's own naming and stays below the destination.
    if (strName.size() >= 2 && IsPathSeparator(strName[0]) && IsPathSeparator(strName[1])) return false;
    // Other tools separate levels with '/'. Empty and "." levels name the folder they are in, so
    // they are passed over; a name that ends in one names a folder.
    size_t uStart = 0;
    bFolder = true;
    for (size_t uPos = 0; uPos <= strName.size(); ++uPos) {
        if (uPos < strName.size() && !IsPathSeparator(strName[uPos])) continue;
        const std::string strLevel = strName.substr(uStart, uPos - uStart);
        uStart = uPos + 1;
        bFolder = strLevel.empty() || strLevel == ".";
        if (bFolder) continue;
        // The first level kept is the one a drive form would take effect in.
        if (strLevel == ".." || IsReservedNameLevel(strLevel.c_str(), vecLevels.empty())) return false;
        vecLevels.push_back(strLevel);
    }
    return true;
}

void CUnZip::ExtractEntry(CUnzipFile& reader, const CFolderHandle& dest, EntryInfo& info, uint8_t* pData) {
    uint32_t uLocalHeaderOffset = 0;
    // The extra field matters only where it can name the entry.
    reader.ReadEntryHeader(info, uLocalHeaderOffset, m_strStoredName, PLATFORM_NAMES_ARE_UTF8 ? &m_strExtra : nullptr);
    // Decoded before anything looks at it: the rules below judge the name that is made.
    if (PLATFORM_NAMES_ARE_UTF8)
        m_strName = EntryNameAsUtf8(m_strStoredName, m_strExtra, info.uVersionMadeBy, info.uFlags);
    else
        m_strName.swap(m_strStoredName);
    std::vector<std::string> vecLevels;
    bool bFolder = false;
    if (!SplitSafeName(m_strName, vecLevels, bFolder)) return;
    std::string strRelative;
    if (bFolder) {
        const uint32_t uAttributes = info.uExternalAttr & RESTORED_ATTRIBUTES;
        // The destination itself ("./") is the host's folder, not the archive's.
        if (MakeFolderLevels(reader, dest, vecLevels, vecLevels.size(), true, strRelative) && !strRelative.empty() &&
            (info.tModified != 0 || uAttributes != 0))
            m_vecFolderEntries.push_back(FolderEntry{strRelative, info.tModified, uAttributes});
        return;
    }
    // Before anything on disk, so a bad local header leaves nothing behind.
    reader.OpenCurrentEntry();
    if (!MakeFolderLevels(reader, dest, vecLevels, vecLevels.size() - 1, false, strRelative)) {
        reader.CloseCurrentEntry();
        return;
    }
    if (!strRelative.empty()) strRelative += '\\';
    strRelative += vecLevels.back();
    WriteFileEntry(reader, dest, info, strRelative, pData);
}

void CUnZip::RememberDir(const std::string& strRelative) {
    // Forgetting costs only a call again; an archive of many deep names must not make the
    // memory grow with it.
    if (m_setDirs.size() >= DIR_MEMORY_ENTRIES) m_setDirs.clear();
    m_setDirs.insert(strRelative);
}

bool CUnZip::MakeFolderLevels(CUnzipFile& reader, const CFolderHandle& dest, const std::vector<std::string>& vecLevels,
                              size_t uCount, bool bFolderEntry, std::string& strRelative) {
    strRelative.clear();
    for (size_t i = 0; i < uCount; ++i) {
        if (i > 0) strRelative += '\\';
        strRelative += vecLevels[i];
        if (m_setDirs.count(strRelative)) continue;
        if (!CreateDirectoryBeneathA(dest.Get(), strRelative.c_str())) {
            const DWORD dwError = GetLastError();
            if (dwError == ERROR_STOPPED_ON_SYMLINK) return false;
            if (dwError != ERROR_ALREADY_EXISTS) reader.ThrowZipError(ZE_ERRNO);
            // Below a level, the next call fails when a file is in the way; a folder entry's own
            // last level has no next call, so it is looked at.
            if (bFolderEntry && i + 1 == uCount) {
                const DWORD dwAttributes = GetFileAttributesBeneathA(dest.Get(), strRelative.c_str());
                if (dwAttributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_STOPPED_ON_SYMLINK) return false;
                if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    reader.ThrowZipError(ZE_ERRNO);
            }
        }
        RememberDir(strRelative);
    }
    return true;
}

void CUnZip::WriteFileEntry(CUnzipFile& reader, const CFolderHandle& dest, const EntryInfo& info,
                            const std::string& strRelative, uint8_t* pData) {
    // Removed by its destructor on every way out before the commit, the target untouched.
    CPendingFile pending;
    if (!pending.Open(dest.Get(), strRelative, PENDING_FILE_FLAGS)) {
        if (GetLastError() == ERROR_STOPPED_ON_SYMLINK) {
            reader.CloseCurrentEntry();
            return;
        }
        reader.ThrowZipError(ZE_ERRNO);
    }
    CBaseFile& file = pending.File();
    int32_t nRead = 0;
    do {
        nRead = reader.ReadCurrentEntry(pData);
        if (nRead > 0 && !file.Write(pData, static_cast<uint32_t>(nRead))) reader.ThrowZipError(ZE_ERRNO);
    } while (nRead == static_cast<int32_t>(DATA_BUFFER_BYTES));
    // Raises on a CRC-32 mismatch: the data was all delivered, since only the end reads short.
    reader.CloseCurrentEntry();
    // A new file has no execute bits, so only an entry that brings some costs a call.
    const uint32_t uExecute = ExecuteBitsOf(info);
    if (uExecute != 0 && !file.SetExecutePermissions(uExecute)) reader.ThrowZipError(ZE_ERRNO);
    // Through the handle that wrote the data, which keeps its access when the file becomes
    // read-only. A new file is plain already: without any of those attributes, 0 leaves it so.
    const uint32_t uAttributes = info.uExternalAttr & RESTORED_ATTRIBUTES;
    if ((info.tModified != 0 || uAttributes != 0) && !file.SetTimeAndAttributes(info.tModified, uAttributes))
        reader.ThrowZipError(ZE_ERRNO);
    if (pending.Commit()) return;
    const DWORD dwError = GetLastError();
    if (dwError == ERROR_STOPPED_ON_SYMLINK) return;
    // A refused replace is looked into only here, so that the common case costs no call: a
    // read-only file of the target's name is kept, anything else is a failure.
    if (dwError == ERROR_ACCESS_DENIED) {
        const DWORD dwAttributes = GetFileAttributesBeneathA(dest.Get(), strRelative.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_STOPPED_ON_SYMLINK) return;
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) &&
            !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
    }
    reader.ThrowZipError(ZE_ERRNO);
}

void CUnZip::ApplyFolderEntries(const CFolderHandle& dest) const {
    // Every time before any attribute, so that nothing here meets a folder this step has made
    // read-only.
    for (const FolderEntry& folder : m_vecFolderEntries) {
        FILETIME ftModified = FILETIME();
        if (folder.tModified != 0) TimeToFileTime(folder.tModified, &ftModified);
        if (ftModified.dwLowDateTime == 0 && ftModified.dwHighDateTime == 0) continue;
        // Windows opens a folder only with backup semantics; GENERIC_WRITE carries the right to
        // change its times.
        const HANDLE hFolder = CreateFileBeneathA(dest.Get(), folder.strRelative.c_str(), GENERIC_WRITE, SHARE_ALL,
                                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (hFolder == INVALID_HANDLE_VALUE) continue;
        SetFileTime(hFolder, nullptr, nullptr, &ftModified);
        CloseHandle(hFolder);
    }
    for (const FolderEntry& folder : m_vecFolderEntries) {
        if (folder.uAttributes == 0) continue;
        const DWORD dwCurrent = GetFileAttributesBeneathA(dest.Get(), folder.strRelative.c_str());
        // Gone, or no folder of its own any more (a file or a link put in its place).
        if (dwCurrent == INVALID_FILE_ATTRIBUTES || !(dwCurrent & FILE_ATTRIBUTE_DIRECTORY) ||
            (dwCurrent & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        // The attributes that are not the entry's to give stay as the system made them.
        const DWORD dwOwn = dwCurrent & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
        const DWORD dwWanted = (dwOwn & ~RESTORED_ATTRIBUTES) | folder.uAttributes;
        if (dwWanted != dwOwn) SetFileAttributesBeneathA(dest.Get(), folder.strRelative.c_str(), dwWanted);
    }
}
