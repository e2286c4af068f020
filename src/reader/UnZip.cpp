// UnZip.cpp: the folder extractor, which unpacks one archive below one destination folder.
#include "reader/UnZip.h"

#include <vector>

#include "foundation/BaseFile.h"
#include "foundation/EntryInfo.h"
#include "foundation/FileTime.h"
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

using ZipInterface::LeftOutReason;

CUnZip::CUnZip(std::string strZipFile, std::string strDestFolder, ZipInterface::CFolderPackObserver* pObserver)
    : m_strZipFile(std::move(strZipFile)), m_strDestFolder(std::move(strDestFolder)),
      m_reporter(pObserver, false, m_strZipFile) {
    if (!IsExistingFile(m_strDestFolder)) CreateDirectoryA(m_strDestFolder.c_str(), nullptr);
}

std::string CUnZip::DestPath(const std::string& strRelative) const {
    return NativePath(JoinPath(m_strDestFolder, strRelative));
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
    if (!dest.Open(m_strDestFolder)) reader.ThrowFileError(m_strDestFolder);
    if (m_reporter.IsOn()) {
        uint32_t uEntries = 0;
        uint64_t uBytes = 0;
        reader.SumEntries(uEntries, uBytes);
        m_reporter.Start(uBytes, uEntries);
    }
    reader.GoToFirstEntry();
    do {
        ExtractEntry(reader, dest, info, vecData.data());
    } while (reader.GoToNextEntry());
    reader.CloseArchive();
    ApplyFolderEntries(dest);
}

void CUnZip::ExtractEntry(CUnzipFile& reader, const CFolderHandle& dest, EntryInfo& info, uint8_t* pData) {
    const std::string& strName = m_entryName.Read(reader, info);
    std::vector<std::string> vecLevels;
    bool bFolder = false;
    if (!SplitSafeName(strName, vecLevels, bFolder)) {
        m_reporter.LeftOut(LeftOutReason::UnsafeName, strName, true, info.uUncompressedSize, 0);
        return;
    }
    std::string strRelative;
    if (bFolder) {
        const uint32_t uAttributes = info.uExternalAttr & RESTORED_ATTRIBUTES;
        if (!MakeFolderLevels(reader, dest, vecLevels, vecLevels.size(), true, strRelative)) {
            m_reporter.LeftOut(LeftOutReason::LinkLeadsOut, strName, true, info.uUncompressedSize, 0);
            return;
        }
        // The destination itself ("./") is the host's folder, not the archive's.
        if (!strRelative.empty() && (info.tModified != 0 || uAttributes != 0))
            m_vecFolderEntries.push_back(FolderEntry{strRelative, info.tModified, uAttributes});
        if (m_reporter.IsOn()) m_reporter.EntryDone(DescribeEntry(info, strName, true));
        return;
    }
    // Before anything on disk, so a bad local header leaves nothing behind.
    reader.OpenCurrentEntry();
    if (!MakeFolderLevels(reader, dest, vecLevels, vecLevels.size() - 1, false, strRelative)) {
        reader.CloseCurrentEntry();
        m_reporter.LeftOut(LeftOutReason::LinkLeadsOut, strName, true, info.uUncompressedSize, 0);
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
            if (dwError != ERROR_ALREADY_EXISTS) reader.ThrowFileError(DestPath(strRelative));
            // Below a level, the next call fails when a file is in the way; a folder entry's own
            // last level has no next call, so it is looked at.
            if (bFolderEntry && i + 1 == uCount) {
                const DWORD dwAttributes = GetFileAttributesBeneathA(dest.Get(), strRelative.c_str());
                if (dwAttributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_STOPPED_ON_SYMLINK) return false;
                // A file in the folder's place keeps the creation's ERROR_ALREADY_EXISTS.
                if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    reader.ThrowFileError(DestPath(strRelative));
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
    const std::string& strName = m_entryName.Name();
    if (!pending.Open(dest.Get(), strRelative, PENDING_FILE_FLAGS)) {
        if (GetLastError() == ERROR_STOPPED_ON_SYMLINK) {
            reader.CloseCurrentEntry();
            m_reporter.LeftOut(LeftOutReason::LinkLeadsOut, strName, true, info.uUncompressedSize, 0);
            return;
        }
        reader.ThrowFileError(DestPath(strRelative));
    }
    CBaseFile& file = pending.File();
    int32_t nRead = 0;
    do {
        nRead = reader.ReadCurrentEntry(pData, DATA_BUFFER_BYTES);
        if (nRead > 0 && !file.Write(pData, static_cast<uint32_t>(nRead))) reader.ThrowFileError(DestPath(strRelative));
        m_reporter.AddBytes(static_cast<uint64_t>(nRead));
    } while (nRead > 0);
    // Raises on a CRC-32 mismatch: the data was all delivered, since only the end reads short.
    reader.CloseCurrentEntry();
    // A new file has no execute bits, so only an entry that brings some costs a call.
    const uint32_t uExecute = ExecuteBitsOf(info);
    if (uExecute != 0 && !file.SetExecutePermissions(uExecute)) reader.ThrowFileError(DestPath(strRelative));
    // Through the handle that wrote the data, which keeps its access when the file becomes
    // read-only. A new file is plain already: without any of those attributes, 0 leaves it so.
    const uint32_t uAttributes = info.uExternalAttr & RESTORED_ATTRIBUTES;
    if ((info.tModified != 0 || uAttributes != 0) && !file.SetTimeAndAttributes(info.tModified, uAttributes))
        reader.ThrowFileError(DestPath(strRelative));
    if (pending.Commit()) {
        if (m_reporter.IsOn()) m_reporter.EntryDone(DescribeEntry(info, strName, false));
        return;
    }
    const DWORD dwError = GetLastError();
    // The data is counted already; what is left out is the file.
    if (dwError == ERROR_STOPPED_ON_SYMLINK) {
        m_reporter.LeftOut(LeftOutReason::LinkLeadsOut, strName, true, 0, 0);
        return;
    }
    // A refused replace is looked into only here, so that the common case costs no call: a
    // read-only file of the target's name is kept, anything else is a failure.
    if (dwError == ERROR_ACCESS_DENIED) {
        const DWORD dwAttributes = GetFileAttributesBeneathA(dest.Get(), strRelative.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_STOPPED_ON_SYMLINK) {
            m_reporter.LeftOut(LeftOutReason::LinkLeadsOut, strName, true, 0, 0);
            return;
        }
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) &&
            !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_reporter.LeftOut(LeftOutReason::ReadOnlyTarget, strName, true, 0, 0);
            return;
        }
        // The commit's own error, with its words, is the one to raise.
        if (GetLastError() != dwError) SetLastError(dwError);
    }
    reader.ThrowFileError(DestPath(strRelative));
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
