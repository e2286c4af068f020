// PackPlan.cpp: what Zip makes of each listed name: folders looked at again, files opened and read in pieces.
#include "writer/PackPlan.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "foundation/Path.h"
#include "foundation/ZipFormat.h"

namespace {

using ZipInterface::LeftOutReason;

// The reads of a file, each as large as the writer's own always were.
const uint32_t READ_STEP_BYTES = 65536;
const DWORD RETRY_DELAY_MS = 500;
const uint32_t SOURCE_OPEN_FLAGS = BF_ACCESS_READ | BF_SHARE_NONE;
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

enum class OpenResult { Failed, Exclusive, Shared };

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

CPackPlan::CPackPlan(HANDLE hRoot, const std::string& strSourceFolder, const std::vector<ListedName>& vecList,
                     const SArchiveIds& ids, CPieceQueue& queue)
    : m_hRoot(hRoot),
      m_strSourceFolder(strSourceFolder),
      m_vecList(vecList),
      m_ids(ids),
      m_queue(queue),
      m_uNext(0),
      m_bStopped(false),
      m_pReading(nullptr) {}

bool CPackPlan::Step() {
    if (m_bStopped) return false;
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
    else PlanFile(listed);
}

void CPackPlan::LeaveOut(const ListedName& listed, LeftOutReason reason, const std::string& strPath, bool bCounted,
                         uint64_t uBytes, uint32_t uError) {
    m_dequeItems.emplace_back();
    SPlannedItem& item = m_dequeItems.back();
    item.kind = SPlannedItem::Kind::LeftOut;
    item.pListed = &listed;
    item.reason = reason;
    item.strPath = strPath;
    item.bCounted = bCounted;
    item.uBytes = uBytes;
    item.uError = uError;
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
        LeaveOut(listed, LeftOutReason::FolderLink, NativePath(JoinPath(m_strSourceFolder, strLinked)), true, 0, 0);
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

void CPackPlan::PlanFile(const ListedName& listed) {
    const std::string& strName = listed.strName;
    const std::string strPath = JoinPath(m_strSourceFolder, strName);
    // A link to a file is followed only where the listing met it as one.
    const bool bListedLink = (listed.uAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const OpenResult result = OpenSource(m_source, m_hRoot, strName, bListedLink);
    if (result == OpenResult::Failed) {   // nothing to pack, not even a time
        const DWORD dwError = GetLastError();
        // A folder on the way that became a link reads best as that folder left out, once; the
        // file itself become a link keeps the system's words.
        const std::string strLinked = dwError == ERROR_STOPPED_ON_SYMLINK ? LinkedLevelOf(m_hRoot, strName) : std::string();
        if (!strLinked.empty()) {
            m_strCutFolder = strLinked + '/';
            LeaveOut(listed, LeftOutReason::FolderLink, NativePath(JoinPath(m_strSourceFolder, strLinked)), true,
                     listed.uSize, 0);
        } else {
            LeaveOut(listed, LeftOutReason::SourceUnopenable, NativePath(strPath), true, listed.uSize, dwError);
        }
        return;
    }

    const std::string strSourceName = FileNameOf(strName);
    if (m_ids.bOldArchive && (EqualNoCase(strSourceName, m_ids.strArchiveName) || EqualNoCase(strSourceName, m_ids.strTargetName))) {
        FileIdentity sourceId = {};
        if (m_source.GetIdentity(sourceId) && sourceId == m_ids.oldArchiveId) {
            m_source.Close();
            LeaveOut(listed, LeftOutReason::ArchiveItself, NativePath(strPath), true, listed.uSize, 0);
            return;
        }
    }
    // A file listed before the archive was created may have become the archive. The writer
    // holds it open for writing, so an exclusive open proves it is some other file.
    if (result == OpenResult::Shared) {
        FileIdentity sourceId = {};
        const bool bIsArchive = m_ids.bArchiveKnown ? m_source.GetIdentity(sourceId) && sourceId == m_ids.archiveId
                                                    : strPath == m_ids.strArchivePath;
        if (bIsArchive) {
            m_source.Close();
            LeaveOut(listed, LeftOutReason::ArchiveItself, NativePath(strPath), true, listed.uSize, 0);
            return;
        }
    }

    m_dequeItems.emplace_back();
    SPlannedItem& item = m_dequeItems.back();
    item.kind = SPlannedItem::Kind::File;
    item.pListed = &listed;
    item.strPath = NativePath(strPath);
    // Only the last-write time of the file's metadata goes into the entry, so only it is read;
    // the attributes are the listing's, as no path is looked up again.
    m_source.GetModifiedTime(item.info.tModified);
    item.info.uExternalAttr = listed.uAttributes & STORED_ATTRIBUTES;
    // Only an entry stored as a Unix host's keeps a mode, so only its file is asked.
    item.info.uUnixMode = CZipFile::IsUnixHostName(strName.c_str()) ? m_source.GetUnixMode() : 0;
    // The listed size tells the writer whether the entry needs 64-bit sizes in its local
    // header, which is written before the data; a file that outgrows it that far fails.
    item.info.uKnownSize = listed.uSize;
    m_pReading = &item;
}

bool CPackPlan::Fill(SFilePiece& piece, bool& bEnded) {
    bEnded = false;
    if (piece.vecData.size() < piece.uWindow + PACK_PIECE_BYTES) piece.vecData.resize(piece.uWindow + PACK_PIECE_BYTES);
    // A failing read would end the entry short with a CRC that matches what was read. A file
    // that merely ends sooner than its size said has shrunk while being read: that is its data.
    while (piece.uSize < PACK_PIECE_BYTES) {
        uint32_t uRead = 0;
        if (!m_source.ReadSome(piece.vecData.data() + piece.uWindow + piece.uSize, READ_STEP_BYTES, uRead)) return false;
        piece.uSize += uRead;
        if (uRead < READ_STEP_BYTES) {
            bEnded = true;
            break;
        }
    }
    return true;
}

void CPackPlan::ReadPiece() {
    SPlannedItem& item = *m_pReading;
    std::shared_ptr<SFilePiece> pPiece = m_queue.NewPiece();
    pPiece->uSize = 0;
    pPiece->bLast = false;
    // A piece after the first is primed with the end of the one before, which is held until
    // this one tells whether more follows.
    pPiece->uWindow = 0;
    if (m_pHeld) {
        pPiece->uWindow = PACK_WINDOW_BYTES;
        if (pPiece->vecData.size() < PACK_WINDOW_BYTES + PACK_PIECE_BYTES)
            pPiece->vecData.resize(PACK_WINDOW_BYTES + PACK_PIECE_BYTES);
        std::memcpy(pPiece->vecData.data(), m_pHeld->Bytes() + m_pHeld->uSize - PACK_WINDOW_BYTES, PACK_WINDOW_BYTES);
    }
    bool bEnded = false;
    if (!Fill(*pPiece, bEnded)) {
        item.bReadFailed = true;
        item.uError = GetLastError();
        item.uFailedBytes = pPiece->uSize;
        if (m_pHeld) Give(std::move(m_pHeld), false);
        m_queue.Recycle(std::move(pPiece));
        m_bStopped = true;
        EndFile();
        return;
    }
    if (m_pHeld) {
        // The file ended exactly with the piece held: that one is its last.
        if (bEnded && pPiece->uSize == 0) {
            Give(std::move(m_pHeld), true);
            m_queue.Recycle(std::move(pPiece));
            EndFile();
            return;
        }
        Give(std::move(m_pHeld), false);
    }
    if (bEnded) {
        Give(std::move(pPiece), true);
        EndFile();
    } else {
        m_pHeld = std::move(pPiece);
    }
}

void CPackPlan::Give(std::shared_ptr<SFilePiece> pPiece, bool bLast) {
    pPiece->bLast = bLast;
    m_queue.Submit(std::move(pPiece));
    ++m_pReading->uSubmitted;
}

void CPackPlan::EndFile() {
    m_pReading->bAllRead = !m_pReading->bReadFailed;
    m_pReading = nullptr;
    m_pHeld.reset();
    m_source.Close();
}
