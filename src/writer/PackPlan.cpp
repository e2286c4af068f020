// PackPlan.cpp: what Zip makes of each listed name: folders looked at again, files opened and read in pieces.
#include "writer/PackPlan.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "foundation/Path.h"
#include "foundation/Reporter.h"
#include "foundation/ZipFormat.h"

namespace {

using ZipInterface::LeftOutReason;

const DWORD RETRY_DELAY_MS = 500;
// Shared with readers alone: the open proves that no one (the archive's writer included) has the
// file open for writing, while other readers, and the same file met again through a hard link
// while the first is still open for packing ahead, are in no one's way.
const uint32_t SOURCE_OPEN_FLAGS = BF_ACCESS_READ | BF_SHARE_READ;
// A job of small files holds no more than this many, nor more listed bytes than this.
const size_t MAX_BATCH_FILES = 32;
const uint64_t MAX_BATCH_BYTES = 262144;
const uint32_t SOURCE_SHARED_OPEN_FLAGS = BF_ACCESS_READ | BF_SHARE_READ_WRITE;

// The attributes an entry keeps: what the DOS format and every peer understand. A link's or a
// sparse file's bits would make 7-Zip look for data the archive does not hold.
const DWORD STORED_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

// ASCII letters in either case: Windows names differ only in case for the same file.
bool EqualNoCase(const std::string& strA, const std::string& strB) {
    if (strA.size() != strB.size()) return false;
    for (size_t i = 0; i < strA.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(strA[i])) != std::tolower(static_cast<unsigned char>(strB[i])))
            return false;
    return true;
}

enum class OpenResult { Failed, Exclusive, Shared };   // Exclusive: of writers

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

}  // namespace

bool CPackPlan::OpenFile(CBaseFile& source, HANDLE hRoot, const std::string& strSourceFolder, const SArchiveIds& ids,
                         const ListedName& listed, SLeftOutFile& leftOut) {
    const std::string& strName = listed.strName;
    const std::string strPath = JoinPath(strSourceFolder, strName);
    // A link to a file is followed only where the listing met it as one.
    const bool bListedLink = (listed.uAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const OpenResult result = OpenSource(source, hRoot, strName, bListedLink);
    if (result == OpenResult::Failed) {   // nothing to pack, not even a time
        const DWORD dwError = GetLastError();
        std::string strReason = CReporter::SystemReason(dwError);
        // A folder on the way that became a link reads best as that folder left out, once; the
        // file itself become a link keeps the system's words.
        const std::string strLinked = dwError == ERROR_STOPPED_ON_SYMLINK ? LinkedLevelOf(hRoot, strName) : std::string();
        if (!strLinked.empty()) {
            leftOut.reason = LeftOutReason::FolderLink;
            leftOut.strPath = NativePath(JoinPath(strSourceFolder, strLinked));
            leftOut.uError = 0;
            leftOut.strCutFolder = strLinked + '/';
        } else {
            leftOut.reason = LeftOutReason::SourceUnopenable;
            leftOut.strPath = NativePath(strPath);
            leftOut.uError = dwError;
            leftOut.strReason = std::move(strReason);
        }
        return false;
    }
    leftOut.reason = LeftOutReason::ArchiveItself;
    leftOut.strPath = NativePath(strPath);
    leftOut.uError = 0;
    const std::string strSourceName = FileNameOf(strName);
    if (ids.bOldArchive && (EqualNoCase(strSourceName, ids.strArchiveName) || EqualNoCase(strSourceName, ids.strTargetName))) {
        FileIdentity sourceId = {};
        if (source.GetIdentity(sourceId) && sourceId == ids.oldArchiveId) {
            source.Close();
            return false;
        }
    }
    // A file listed before the archive was created may have become the archive. The writer
    // holds it open for writing, so an exclusive open proves it is some other file.
    if (result == OpenResult::Shared) {
        FileIdentity sourceId = {};
        const bool bIsArchive = ids.bArchiveKnown ? source.GetIdentity(sourceId) && sourceId == ids.archiveId
                                                  : strPath == ids.strArchivePath;
        if (bIsArchive) {
            source.Close();
            return false;
        }
    }
    return true;
}

NewEntryInfo CPackPlan::FileEntryInfo(CBaseFile& source, const ListedName& listed) {
    NewEntryInfo info = {};
    // Only the last-write time of the file's metadata goes into the entry, so only it is read;
    // the attributes are the listing's, as no path is looked up again.
    source.GetModifiedTime(info.tModified);
    info.uExternalAttr = listed.uAttributes & STORED_ATTRIBUTES;
    // Only an entry stored as a Unix host's keeps a mode, so only its file is asked.
    info.uUnixMode = CZipFile::IsUnixHostName(listed.strName.c_str()) ? source.GetUnixMode() : 0;
    // The listed size tells the writer whether the entry needs 64-bit sizes in its local
    // header, which is written before the data; a file that outgrows it that far fails.
    info.uKnownSize = listed.uSize;
    return info;
}

CPackPlan::CPackPlan(HANDLE hRoot, const std::string& strSourceFolder, const std::vector<ListedName>& vecList,
                     const SArchiveIds& ids, CPieceQueue& queue)
    : m_hRoot(hRoot),
      m_strSourceFolder(strSourceFolder),
      m_vecList(vecList),
      m_ids(ids),
      m_queue(queue),
      m_uNext(0),
      m_pReading(nullptr),
      m_pBatchFirst(nullptr),
      m_uBatchBytes(0) {}

bool CPackPlan::Step() {
    if (m_pReading != nullptr) {
        ReadPiece();
        return true;
    }
    if (m_uNext == m_vecList.size()) return false;
    PlanName(m_vecList[m_uNext++]);
    return true;
}

void CPackPlan::PlanName(const ListedName& listed) {
    const std::string& strName = listed.strName;
    // Listed depth first, what was below a folder found to be a link all comes next.
    if (!m_strCutFolder.empty() && strName.compare(0, m_strCutFolder.size(), m_strCutFolder) == 0) return;
    m_strCutFolder.clear();
    if (strName.back() == '/') PlanFolder(listed);
    else if (listed.uSize <= PACK_PIECE_BYTES) PlanSmallFile(listed);
    else PlanLargeFile(listed);
}

void CPackPlan::LeaveOut(const ListedName& listed, const SLeftOutFile& leftOut, uint64_t uBytes) {
    m_dequeItems.emplace_back();
    SPlannedItem& item = m_dequeItems.back();
    item.kind = SPlannedItem::Kind::LeftOut;
    item.pListed = &listed;
    item.leftOut = leftOut;
    item.bCounted = true;
    item.uBytes = uBytes;
}

void CPackPlan::PlanFolder(const ListedName& listed) {
    const std::string& strName = listed.strName;
    // Its listing is done; a link put in its place since then is not followed.
    const std::string strFolder = strName.substr(0, strName.size() - 1);
    const DWORD dwNow = GetFileAttributesBeneathA(m_hRoot, strFolder.c_str());
    std::string strLinked;
    if (dwNow != INVALID_FILE_ATTRIBUTES && (dwNow & FILE_ATTRIBUTE_REPARSE_POINT) != 0) strLinked = strFolder;
    else if (dwNow == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_STOPPED_ON_SYMLINK)
        strLinked = LinkedLevelOf(m_hRoot, strName);
    if (!strLinked.empty()) {
        m_strCutFolder = strLinked + '/';
        SLeftOutFile leftOut;
        leftOut.reason = LeftOutReason::FolderLink;
        leftOut.strPath = NativePath(JoinPath(m_strSourceFolder, strLinked));
        LeaveOut(listed, leftOut, 0);
        return;
    }
    m_dequeItems.emplace_back();
    SPlannedItem& item = m_dequeItems.back();
    item.kind = SPlannedItem::Kind::Folder;
    item.pListed = &listed;
    item.info.tModified = listed.tModified;
    item.info.uExternalAttr = listed.uAttributes & STORED_ATTRIBUTES;
    if (CZipFile::IsUnixHostName(strName.c_str())) item.info.uUnixMode = FolderUnixMode(m_hRoot, strFolder);
}

void CPackPlan::PlanSmallFile(const ListedName& listed) {
    m_dequeItems.emplace_back();
    SPlannedItem& item = m_dequeItems.back();
    item.kind = SPlannedItem::Kind::File;
    item.pListed = &listed;
    item.strPath = NativePath(JoinPath(m_strSourceFolder, listed.strName));
    item.pSmall = std::make_shared<SSmallFile>();
    item.pSmall->pListed = &listed;
    if (m_vecBatch.empty()) m_pBatchFirst = &item;
    m_vecBatch.push_back(item.pSmall);
    m_uBatchBytes += listed.uSize;
    // A job per file would cost more in handing it over than in the work, for the smallest.
    const size_t uMaxFiles = m_queue.HasWorkers() ? MAX_BATCH_FILES : 1;
    if (m_vecBatch.size() >= uMaxFiles || m_uBatchBytes >= MAX_BATCH_BYTES) SubmitBatch();
}

void CPackPlan::SubmitBatch() {
    if (m_vecBatch.empty()) return;
    // What the job uses outlives it: the plan's own members, and the queue, which joins it.
    const HANDLE hRoot = m_hRoot;
    const std::string* pSourceFolder = &m_strSourceFolder;
    const SArchiveIds* pIds = &m_ids;
    CPieceQueue* pQueue = &m_queue;
    std::vector<std::shared_ptr<SSmallFile>> vecBatch;
    vecBatch.swap(m_vecBatch);
    m_queue.SubmitJob([hRoot, pSourceFolder, pIds, pQueue, vecBatch]() -> std::shared_ptr<SFilePiece> {
        for (const std::shared_ptr<SSmallFile>& pSmall : vecBatch) ReadSmallFile(hRoot, *pSourceFolder, *pIds, *pQueue, *pSmall);
        return nullptr;
    });
    // The first file's item takes the job back; the others find their pieces in their own findings.
    ++m_pBatchFirst->uSubmitted;
    for (auto it = m_dequeItems.rbegin(); it != m_dequeItems.rend(); ++it) {
        if (it->pSmall) it->bAllRead = true;
        if (&*it == m_pBatchFirst) break;
    }
    m_pBatchFirst = nullptr;
    m_uBatchBytes = 0;
}

void CPackPlan::ReadSmallFile(HANDLE hRoot, const std::string& strSourceFolder, const SArchiveIds& ids,
                              CPieceQueue& queue, SSmallFile& small) {
    const ListedName& listed = *small.pListed;
    small.bOpened = OpenFile(small.source, hRoot, strSourceFolder, ids, listed, small.leftOut);
    if (!small.bOpened) return;
    small.info = FileEntryInfo(small.source, listed);
    small.pReader.reset(new CPieceReader(small.source, queue, listed.uSize));
    small.pPiece = small.pReader->Next();
    if (!small.pPiece) return;
    queue.Deflate(*small.pPiece);
    // A file grown past one piece since the listing is read on by the writer.
    if (small.pPiece->bLast) {
        small.pReader.reset();
        small.source.Close();
    }
}

void CPackPlan::PlanLargeFile(const ListedName& listed) {
    // Its pieces' jobs come after the small files' before it.
    SubmitBatch();
    SLeftOutFile leftOut;
    std::unique_ptr<CBaseFile> pSource(new CBaseFile);
    if (!OpenFile(*pSource, m_hRoot, m_strSourceFolder, m_ids, listed, leftOut)) {
        if (!leftOut.strCutFolder.empty()) m_strCutFolder = leftOut.strCutFolder;
        LeaveOut(listed, leftOut, listed.uSize);
        return;
    }
    m_dequeItems.emplace_back();
    SPlannedItem& item = m_dequeItems.back();
    item.kind = SPlannedItem::Kind::File;
    item.pListed = &listed;
    item.strPath = NativePath(JoinPath(m_strSourceFolder, listed.strName));
    item.info = FileEntryInfo(*pSource, listed);
    m_pReader.reset(new CPieceReader(*pSource, m_queue, listed.uSize));
    item.pSource = std::move(pSource);
    m_pReading = &item;
}

void CPackPlan::ReadPiece() {
    SPlannedItem& item = *m_pReading;
    std::shared_ptr<SFilePiece> pPiece = m_pReader->Next();
    if (!pPiece) {
        if (m_pReader->Failed()) {
            item.bReadFailed = true;
            item.uError = m_pReader->Error();
            item.uFailedBytes = m_pReader->FailedBytes();
        }
        EndFile();
        return;
    }
    const bool bLast = pPiece->bLast;
    m_queue.Submit(std::move(pPiece));
    ++item.uSubmitted;
    if (bLast) EndFile();
}

void CPackPlan::EndFile() {
    m_pReading->bAllRead = !m_pReading->bReadFailed;
    m_pReading = nullptr;
    m_pReader.reset();
}
