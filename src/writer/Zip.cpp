// Zip.cpp: the folder compressor: listing the folder, then a stored entry per folder, a deflated one per file.
#include "writer/Zip.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "foundation/BaseFile.h"
#include "foundation/PendingFile.h"
#include "foundation/Path.h"
#include "foundation/Reporter.h"
#include "foundation/ZipFormat.h"
#include "platform/Win32.h"
#include "writer/ZipFile.h"

namespace {

const uint32_t COPY_BUFFER_BYTES = 65536;
const DWORD RETRY_DELAY_MS = 500;
const uint32_t SOURCE_OPEN_FLAGS = BF_ACCESS_READ | BF_SHARE_NONE;
const uint32_t SOURCE_SHARED_OPEN_FLAGS = BF_ACCESS_READ | BF_SHARE_READ_WRITE;
// No data access, every sharing: enough to learn a file's identity, in no one's way.
const uint32_t NO_DATA_ACCESS_FLAGS = 0x3 | BF_SHARE_READ_WRITE;

// ASCII letters in either case: Windows names differ only in case for the same file.
bool EqualNoCase(const std::string& strA, const std::string& strB) {
    if (strA.size() != strB.size()) return false;
    for (size_t i = 0; i < strA.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(strA[i])) != std::tolower(static_cast<unsigned char>(strB[i])))
            return false;
    return true;
}

enum class OpenResult { Failed, Exclusive, Shared };

// The attributes an entry keeps: what the DOS format and every peer understand. A link's or a
// sparse file's bits would make 7-Zip look for data the archive does not hold.
const DWORD STORED_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

// A file that another program is writing may be free a moment later; failing that, a shared
// open still gets whatever can be read. A missing file, a dangling link or a refused access
// will not change by waiting.
OpenResult OpenSource(CBaseFile& file, HANDLE hRoot, const std::string& strName, bool bFollowLink) {
    const char* pszName = strName.c_str();
    if (file.OpenBeneath(hRoot, pszName, SOURCE_OPEN_FLAGS, bFollowLink)) return OpenResult::Exclusive;
    const DWORD dwError = GetLastError();
    if (dwError != ERROR_SHARING_VIOLATION && dwError != ERROR_LOCK_VIOLATION) return OpenResult::Failed;
    Sleep(RETRY_DELAY_MS);
    if (file.OpenBeneath(hRoot, pszName, SOURCE_OPEN_FLAGS, bFollowLink)) return OpenResult::Exclusive;
    return file.OpenBeneath(hRoot, pszName, SOURCE_SHARED_OPEN_FLAGS, bFollowLink) ? OpenResult::Shared
                                                                                  : OpenResult::Failed;
}

// The shallowest folder level of the listed name strName that is a link now, with no '/' at its
// end; empty when every level that can still be looked at is a folder. Asked only once an open has
// stopped at a link, so it costs nothing while the tree stays as it was listed.
std::string LinkedLevelOf(HANDLE hRoot, const std::string& strName) {
    for (size_t uSlash = strName.find('/'); uSlash != std::string::npos && uSlash + 1 < strName.size();
         uSlash = strName.find('/', uSlash + 1)) {
        const std::string strLevel = strName.substr(0, uSlash);
        const DWORD dwAttributes = GetFileAttributesBeneathA(hRoot, strLevel.c_str());
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return strLevel;
        if (dwAttributes == INVALID_FILE_ATTRIBUTES)
            return GetLastError() == ERROR_STOPPED_ON_SYMLINK ? strLevel : std::string();
    }
    return std::string();
}

// The mode of the folder strFolder below hRoot, for an entry stored as a Unix host's; 0 (the
// writer's default) when it cannot be had. Folders are not opened otherwise.
uint32_t FolderUnixMode(HANDLE hRoot, const std::string& strFolder) {
    const HANDLE hFolder = CreateFileBeneathA(hRoot, strFolder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (hFolder == INVALID_HANDLE_VALUE) return 0;
    const uint32_t uMode = GetUnixModeByHandle(hFolder);
    CloseHandle(hFolder);
    return uMode;
}

// What the observer hears of an entry just written.
ZipInterface::ArchiveEntry WrittenEntry(const ListedName& listed, const NewEntryInfo& info, const CZipFile& zipFile,
                                        bool bFolder) {
    ZipInterface::ArchiveEntry entry = ZipInterface::ArchiveEntry();
    entry.strName = listed.strName;
    // The time as stored, in the format's two-second steps, as a reader will find it.
    const uint32_t uDosDateTime = info.uDosDateTime != 0 ? info.uDosDateTime : TimeToDosDateTime(info.tModified);
    entry.tModified = DosDateTimeToTime(static_cast<uint16_t>(uDosDateTime >> 16), static_cast<uint16_t>(uDosDateTime));
    entry.uAttributes = info.uExternalAttr | (bFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    entry.bFolder = bFolder;
    if (!bFolder) {
        entry.uSize = zipFile.LastEntrySize();
        entry.uCompressedSize = zipFile.LastEntryCompressedSize();
        entry.uCrc32 = zipFile.LastEntryCrc();
        entry.uMethod = zipFile.LastEntryMethod();
    }
    return entry;
}

// What the host is asked about before a listed file or folder is kept.
ZipInterface::ArchiveEntry ConsideredEntry(const ListedName& listed, bool bFolder) {
    ZipInterface::ArchiveEntry entry = ZipInterface::ArchiveEntry();
    entry.strName = listed.strName;
    entry.uSize = listed.uSize;
    entry.tModified = listed.tModified;
    entry.uAttributes = listed.uAttributes;
    entry.bFolder = bFolder;
    return entry;
}

}  // namespace

CZip::CZip(const std::string& strSourceFolder, const std::string& strArchivePath,
           ZipInterface::CFolderPackObserver* pObserver)
    : m_strSourceFolder(strSourceFolder), m_strArchivePath(strArchivePath), m_pObserver(pObserver), m_nLevel(1) {}

void CZip::SetLevel(int nLevel) { m_nLevel = nLevel < 0 ? 0 : (nLevel > 9 ? 9 : nLevel); }

void CZip::ListFiles(HANDLE hRoot, const std::string& strRootPath, const std::string& strRelFolder,
                     std::vector<ListedName>& vecList, CReporter* pReporter) {
    using ZipInterface::LeftOutReason;
    const std::string strDir = strRelFolder.empty() ? strRootPath : JoinPath(strRootPath, strRelFolder);
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileBeneathA(hRoot, strRelFolder.c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        // A folder that became a link after its parent's search met it is a folder link all the
        // same: it loses the entry just listed for it.
        if (dwError == ERROR_STOPPED_ON_SYMLINK && !vecList.empty() && vecList.back().strName == strRelFolder + '/') {
            vecList.pop_back();
            if (pReporter != nullptr) pReporter->LeftOut(LeftOutReason::FolderLink, NativePath(strDir), false, 0, 0);
            return;
        }
        // A folder with nothing in it, where the search does not even give "." back, is no failure.
        if (pReporter != nullptr && dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_NO_MORE_FILES)
            pReporter->LeftOut(LeftOutReason::FolderUnreadable, NativePath(strDir), false, 0, dwError);
        return;
    }
    CFindGuard guard(hFind);
    do {
        const char* pszName = data.cFileName;
        if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0) continue;
        // A name holding '\' (possible on POSIX) would be read as a path to some other file,
        // and no entry name could tell it from that path.
        if (std::strchr(pszName, '\\') != nullptr) {
            if (pReporter != nullptr)
                pReporter->LeftOut(LeftOutReason::NameNotStorable, NativePath(strDir) + PLATFORM_SEPARATOR + pszName,
                                   false, 0, 0);
            continue;
        }
        const bool bFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // '/' between levels, as every reader of the format expects; it separates levels on
        // Windows too, so the name also serves as the path below the folder.
        const std::string strName = strRelFolder.empty() ? std::string(pszName) : strRelFolder + '/' + pszName;
        // The folder is not opened later: its time and attributes are those the search gives.
        const uint64_t uSize = bFolder ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        ListedName listed{bFolder ? strName + '/' : strName, data.dwFileAttributes, FileTimeToTime(data.ftLastWriteTime),
                          uSize};
        // Asked before anything else is done with it: a folder skipped is not searched, and a
        // folder link skipped is not even reported.
        if (pReporter != nullptr && !pReporter->Consider(ConsideredEntry(listed, bFolder))) continue;
        // A folder link may lead back up the tree; its target is packed where it really lies.
        if (bFolder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (pReporter != nullptr)
                pReporter->LeftOut(LeftOutReason::FolderLink, NativePath(JoinPath(strDir, pszName)), false, 0, 0);
            continue;
        }
        vecList.push_back(std::move(listed));
        if (bFolder) ListFiles(hRoot, strRootPath, strName, vecList, pReporter);
    } while (FindNextFileA(hFind, &data));
    // ERROR_NO_MORE_FILES is the normal end; any other failure ends this folder too, since a
    // search that failed once cannot be trusted to move on.
    const DWORD dwError = GetLastError();
    if (pReporter != nullptr && dwError != ERROR_NO_MORE_FILES)
        pReporter->LeftOut(LeftOutReason::FolderUnreadable, NativePath(strDir), false, 0, dwError);
}

void CZip::Compress() {
    using ZipInterface::LeftOutReason;
    CReporter reporter(m_pObserver, true, m_strArchivePath);
    std::vector<ListedName> vecList;
    // Everything is listed and opened beneath this handle, never through the joined path again,
    // so a level swapped for a link while packing is met as that link.
    CFolderHandle root;
    if (root.Open(m_strSourceFolder)) {
        ListFiles(root.Get(), m_strSourceFolder, std::string(), vecList, reporter.IsOn() ? &reporter : nullptr);
    } else {
        reporter.LeftOut(LeftOutReason::FolderUnreadable, NativePath(m_strSourceFolder), false, 0, GetLastError());
    }
    if (reporter.IsOn()) {
        uint64_t uBytes = 0;
        for (const ListedName& listed : vecList) uBytes += listed.uSize;
        reporter.Start(uBytes, static_cast<uint32_t>(vecList.size()));
    }

    // The archive this one replaces may lie in the folder; it is known by its identity, looked
    // up only for sources of its name.
    std::string strArchiveFolder;
    std::string strArchiveName;
    SplitFolderAndName(m_strArchivePath, strArchiveFolder, strArchiveName);
    FileIdentity oldArchiveId = {};
    bool bOldArchive = false;
    {
        CBaseFile oldArchive;
        bOldArchive = oldArchive.Open(m_strArchivePath.c_str(), NO_DATA_ACCESS_FLAGS) && oldArchive.GetIdentity(oldArchiveId);
    }

    CZipFile zipFile(m_strArchivePath.c_str());
    // Through a link, the old archive is the file at the end of its chain, met under that name.
    const std::string strTargetName = FileNameOf(zipFile.TargetPath());
    FileIdentity archiveId = {};
    const bool bArchiveKnown = zipFile.GetArchiveIdentity(archiveId);

    std::unique_ptr<uint8_t[]> pBuffer(new uint8_t[COPY_BUFFER_BYTES]);
    NewEntryInfo entryInfo = {};
    CBaseFile source;
    // A folder found to be a link now: what was listed below it ('/' ended) is passed over, and
    // being listed depth first, it all comes next.
    std::string strCutFolder;
    for (const ListedName& listed : vecList) {
        const std::string& strName = listed.strName;
        if (!strCutFolder.empty() && strName.compare(0, strCutFolder.size(), strCutFolder) == 0) continue;
        strCutFolder.clear();
        if (strName.back() == '/') {
            // Its listing is done; a link put in its place since then is not followed.
            const std::string strFolder = strName.substr(0, strName.size() - 1);
            const DWORD dwNow = GetFileAttributesBeneathA(root.Get(), strFolder.c_str());
            std::string strLinked;
            if (dwNow != INVALID_FILE_ATTRIBUTES && (dwNow & FILE_ATTRIBUTE_REPARSE_POINT) != 0) strLinked = strFolder;
            else if (dwNow == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_STOPPED_ON_SYMLINK)
                strLinked = LinkedLevelOf(root.Get(), strName);
            if (!strLinked.empty()) {
                strCutFolder = strLinked + '/';
                reporter.LeftOut(LeftOutReason::FolderLink, NativePath(JoinPath(m_strSourceFolder, strLinked)), true, 0, 0);
                continue;
            }
            NewEntryInfo folderInfo = {};
            folderInfo.tModified = listed.tModified;
            folderInfo.uExternalAttr = listed.uAttributes & STORED_ATTRIBUTES;
            if (CZipFile::IsUnixHostName(strName.c_str())) folderInfo.uUnixMode = FolderUnixMode(root.Get(), strFolder);
            zipFile.SetEntryForErrors(strName);
            zipFile.AddDirectoryEntry(strName.c_str(), folderInfo);
            if (reporter.IsOn()) reporter.EntryDone(WrittenEntry(listed, folderInfo, zipFile, true));
            continue;
        }
        const std::string strPath = JoinPath(m_strSourceFolder, strName);
        // A link to a file is followed only where the listing met it as one.
        const bool bListedLink = (listed.uAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const OpenResult result = OpenSource(source, root.Get(), strName, bListedLink);
        if (result == OpenResult::Failed) {   // nothing to pack, not even a time
            const DWORD dwError = GetLastError();
            // A folder on the way that became a link reads best as that folder left out, once; the
            // file itself become a link keeps the system's words.
            const std::string strLinked =
                dwError == ERROR_STOPPED_ON_SYMLINK ? LinkedLevelOf(root.Get(), strName) : std::string();
            if (!strLinked.empty()) {
                strCutFolder = strLinked + '/';
                reporter.LeftOut(LeftOutReason::FolderLink, NativePath(JoinPath(m_strSourceFolder, strLinked)), true,
                                 listed.uSize, 0);
            } else {
                reporter.LeftOut(LeftOutReason::SourceUnopenable, NativePath(strPath), true, listed.uSize, dwError);
            }
            continue;
        }

        const std::string strSourceName = FileNameOf(strName);
        if (bOldArchive && (EqualNoCase(strSourceName, strArchiveName) || EqualNoCase(strSourceName, strTargetName))) {
            FileIdentity sourceId = {};
            if (source.GetIdentity(sourceId) && sourceId == oldArchiveId) {
                source.Close();
                reporter.LeftOut(LeftOutReason::ArchiveItself, NativePath(strPath), true, listed.uSize, 0);
                continue;
            }
        }

        // A file listed before the archive was created may have become the archive. The writer
        // holds it open for writing, so an exclusive open proves it is some other file.
        if (result == OpenResult::Shared) {
            FileIdentity sourceId = {};
            const bool bIsArchive = bArchiveKnown ? source.GetIdentity(sourceId) && sourceId == archiveId
                                                  : strPath == m_strArchivePath;
            if (bIsArchive) {
                source.Close();
                reporter.LeftOut(LeftOutReason::ArchiveItself, NativePath(strPath), true, listed.uSize, 0);
                continue;
            }
        }

        // Only the last-write time of the file's metadata goes into the entry, so only it is read;
        // the attributes are the listing's, as no path is looked up again.
        source.GetModifiedTime(entryInfo.tModified);
        entryInfo.uExternalAttr = listed.uAttributes & STORED_ATTRIBUTES;
        // Only an entry stored as a Unix host's keeps a mode, so only its file is asked.
        entryInfo.uUnixMode = CZipFile::IsUnixHostName(strName.c_str()) ? source.GetUnixMode() : 0;
        // The listed size tells the writer whether the entry needs 64-bit sizes in its local
        // header, which is written before the data; a file that outgrows it that far fails.
        entryInfo.uKnownSize = listed.uSize;
        // From here on a failure names the entry: a refused name, a read, a write of its data.
        zipFile.SetEntryForErrors(strName);
        zipFile.BeginEntry(strName.c_str(), entryInfo, nullptr, 0, nullptr, 0, "", ZIP_METHOD_DEFLATED, m_nLevel);

        // A failing read would end the entry short with a CRC that matches what was read. A file
        // that merely ends sooner than its size said has shrunk while being read: that is its data.
        uint32_t uRead;
        uint32_t uReads = 0;
        do {
            if (!source.ReadSome(pBuffer.get(), COPY_BUFFER_BYTES, uRead)) zipFile.ThrowFileError(NativePath(strPath));
            if (uRead > 0) zipFile.WriteEntryData(pBuffer.get(), uRead);
            reporter.AddBytes(uRead);
            ++uReads;
        } while (uRead == COPY_BUFFER_BYTES);
        // Data that Deflate did not shrink is written again, stored. A file read whole in one go
        // is still in the buffer; a larger one is read again from its start, and the entry holds
        // what that second reading gives (its CRC-32 and sizes too), should the file have changed.
        // Its bytes were counted once, by the first reading; the second still lets the host cancel.
        if (!zipFile.EndEntryOrStore()) {
            if (uReads == 1) {
                zipFile.WriteEntryData(pBuffer.get(), uRead);
            } else {
                source.Seek(0, FILE_BEGIN);
                if (GetLastError() != NO_ERROR) zipFile.ThrowFileError(NativePath(strPath));
                do {
                    if (!source.ReadSome(pBuffer.get(), COPY_BUFFER_BYTES, uRead))
                        zipFile.ThrowFileError(NativePath(strPath));
                    zipFile.WriteEntryData(pBuffer.get(), uRead);
                    reporter.AddBytesAgain(uRead);
                } while (uRead == COPY_BUFFER_BYTES);
            }
            zipFile.EndEntry();
        }
        source.Close();
        if (reporter.IsOn()) reporter.EntryDone(WrittenEntry(listed, entryInfo, zipFile, false));
    }
    zipFile.SetEntryForErrors(std::string());
    zipFile.CloseArchive("");
}
