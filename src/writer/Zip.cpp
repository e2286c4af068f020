// Zip.cpp: the folder compressor: listing the folder, then a stored entry per folder, a deflated one per file.
#include "writer/Zip.h"

#include <cstring>
#include <deque>
#include <memory>

#include "foundation/BaseFile.h"
#include "foundation/NameEncoding.h"
#include "foundation/PendingFile.h"
#include "foundation/Path.h"
#include "foundation/Reporter.h"
#include "foundation/ZipFormat.h"
#include "platform/Win32.h"
#include "writer/PackPlan.h"
#include "writer/PieceQueue.h"
#include "writer/ZipFile.h"

namespace {

// No data access, every sharing: enough to learn a file's identity, in no one's way.
const uint32_t NO_DATA_ACCESS_FLAGS = 0x3 | BF_SHARE_READ_WRITE;
// Decided ahead of the writer at most: enough for the workers to have pieces, few enough that a
// tree of empty folders is not held all at once.
const size_t MAX_PLANNED_ITEMS = 256;
// A piece's bytes count as done in the steps its file was read in.
const uint32_t PROGRESS_STEP_BYTES = 65536;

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

// Whether the writer has nothing it can write without another step of the plan.
bool NeedsPlan(const std::deque<SPlannedItem>& dequeItems) {
    if (dequeItems.empty()) return true;
    const SPlannedItem& front = dequeItems.front();
    return front.kind == SPlannedItem::Kind::File && front.uTaken == front.uSubmitted && !front.bAllRead &&
           !front.bReadFailed;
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
    : m_strSourceFolder(strSourceFolder), m_strArchivePath(strArchivePath), m_pObserver(pObserver), m_nLevel(1),
      m_uThreads(1) {}

void CZip::SetLevel(int nLevel) { m_nLevel = nLevel < 0 ? 0 : (nLevel > 9 ? 9 : nLevel); }

void CZip::ListFiles(HANDLE hRoot, const std::string& strRootPath, const std::string& strRelFolder,
                     std::vector<ListedName>& vecList, CReporter* pReporter) {
    using ZipInterface::LeftOutReason;
    const std::string strDir = strRelFolder.empty() ? strRootPath : JoinPath(strRootPath, strRelFolder);
    FIND_BENEATH_DATA data;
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
    } while (FindNextFileBeneathA(hFind, &data));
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
    SArchiveIds ids;
    ids.strArchivePath = m_strArchivePath;
    std::string strArchiveFolder;
    SplitFolderAndName(m_strArchivePath, strArchiveFolder, ids.strArchiveName);
    // Listed names are spelt as the layer spells them, the host's paths in its code page.
    ids.strArchiveName = AnsiToUtf8(ids.strArchiveName);
    {
        CBaseFile oldArchive;
        ids.bOldArchive = oldArchive.Open(m_strArchivePath.c_str(), NO_DATA_ACCESS_FLAGS) && oldArchive.GetIdentity(ids.oldArchiveId);
    }

    CZipFile zipFile(m_strArchivePath.c_str());
    // Through a link, the old archive is the file at the end of its chain, met under that name.
    ids.strTargetName = AnsiToUtf8(FileNameOf(zipFile.TargetPath()));
    ids.bArchiveKnown = zipFile.GetArchiveIdentity(ids.archiveId);

    // The calling thread is one of the threads: it reads, writes and deflates what no worker has
    // started. Declared after the archive, the queue is gone, its workers joined, before the
    // archive is removed on a failure.
    const unsigned uThreads = m_uThreads == 0 ? static_cast<unsigned>(GetUsableProcessorCount()) : m_uThreads;
    CPieceQueue queue(uThreads > 1 ? uThreads - 1 : 0, m_nLevel);
    CPackPlan plan(root.Get(), m_strSourceFolder, vecList, ids, queue);
    std::deque<SPlannedItem>& dequeItems = plan.Items();
    std::string strCutFolder;
    for (;;) {
        // Alone, the calling thread decides a name only once the one before is written, as a walk
        // would, so that nothing runs ahead of what the observer has heard; with workers it runs
        // ahead enough to keep them busy.
        while (dequeItems.size() < MAX_PLANNED_ITEMS && (queue.HasWorkers() ? queue.InFlight() < queue.Window()
                                                                             : NeedsPlan(dequeItems)) &&
               plan.Step()) {
        }
        plan.SubmitBatch();
        if (dequeItems.empty()) break;
        if (WriteItem(dequeItems.front(), zipFile, queue, reporter, strCutFolder)) dequeItems.pop_front();
    }
    zipFile.SetEntryForErrors(std::string());
    zipFile.CloseArchive("");
}

namespace {

// Writes a piece taken back from the queue into the open entry, and gives it back for reuse: its
// Deflate data, or its bytes in an entry begun stored.
void WritePiece(std::shared_ptr<SFilePiece> pPiece, bool bStored, CZipFile& zipFile, CPieceQueue& queue,
                CReporter& reporter) {
    if (pPiece->nStatus != ZS_OK) zipFile.ThrowZipError(pPiece->nStatus);
    if (bStored) zipFile.WritePreparedData(pPiece->Bytes(), pPiece->uSize, pPiece->uSize, pPiece->uCrc);
    else zipFile.WritePreparedData(pPiece->vecOut.data(), pPiece->uOut, pPiece->uSize, pPiece->uCrc);
    // In the steps the file was read in, so the host hears of progress as often as ever.
    for (uint32_t uDone = 0; uDone < pPiece->uSize; uDone += PROGRESS_STEP_BYTES)
        reporter.AddBytes(pPiece->uSize - uDone < PROGRESS_STEP_BYTES ? pPiece->uSize - uDone : PROGRESS_STEP_BYTES);
    queue.Recycle(std::move(pPiece));
}

// The failure of a read after what was written of the entry: the bytes it got count as read.
[[noreturn]] void FailRead(CZipFile& zipFile, CReporter& reporter, const std::string& strPath, uint32_t uError,
                           uint32_t uFailedBytes) {
    reporter.AddBytes(uFailedBytes);
    SetLastError(uError);
    zipFile.ThrowFileError(strPath);
}

// Writes the open entry, cut back to stored, anew from the file's start; the entry holds what this
// reading gives (its CRC-32 and sizes too), should the file have changed. Its bytes were counted
// once, by the first reading; this one still reports, so that the host can cancel it.
void RewriteStored(CBaseFile& source, CZipFile& zipFile, const std::string& strPath, CReporter& reporter) {
    std::vector<uint8_t> vecBuffer(PROGRESS_STEP_BYTES);
    source.Seek(0, FILE_BEGIN);
    if (GetLastError() != NO_ERROR) zipFile.ThrowFileError(strPath);
    // To a read that gives nothing: some file systems give less than asked before the end.
    for (;;) {
        uint32_t uRead = 0;
        if (!source.ReadSome(vecBuffer.data(), PROGRESS_STEP_BYTES, uRead)) zipFile.ThrowFileError(strPath);
        if (uRead == 0) break;
        zipFile.WritePreparedData(vecBuffer.data(), uRead, uRead, Crc32(0, vecBuffer.data(), uRead));
        reporter.AddBytesAgain(uRead);
    }
}

}  // namespace

bool CZip::WriteItem(SPlannedItem& item, CZipFile& zipFile, CPieceQueue& queue, CReporter& reporter,
                     std::string& strCutFolder) const {
    const ListedName& listed = *item.pListed;
    const std::string& strName = listed.strName;
    if (!item.bMet) {
        item.bMet = true;
        // Below a folder a small file's open found to be a link: the walk passes it over.
        if (!strCutFolder.empty() && strName.compare(0, strCutFolder.size(), strCutFolder) == 0) item.bPassedOver = true;
        else strCutFolder.clear();
    }
    if (item.bPassedOver) {
        if (item.uTaken < item.uSubmitted) {
            std::shared_ptr<SFilePiece> pPiece = queue.Take();
            ++item.uTaken;
            if (pPiece) queue.Recycle(std::move(pPiece));
        }
        return item.uTaken == item.uSubmitted && (item.bAllRead || item.bReadFailed || item.kind != SPlannedItem::Kind::File);
    }
    if (item.kind == SPlannedItem::Kind::LeftOut) {
        reporter.LeftOut(item.leftOut.reason, item.leftOut.strPath, item.bCounted, item.uBytes, item.leftOut.uError,
                         item.leftOut.strReason);
        return true;
    }
    if (item.kind == SPlannedItem::Kind::Folder) {
        zipFile.SetEntryForErrors(strName);
        zipFile.AddDirectoryEntry(strName.c_str(), item.info);
        if (reporter.IsOn()) reporter.EntryDone(WrittenEntry(listed, item.info, zipFile, true));
        return true;
    }
    if (item.pSmall) {
        WriteSmallFile(item, zipFile, queue, reporter, strCutFolder);
        return true;
    }
    BeginFileEntry(item, zipFile, m_nLevel == 0);
    if (item.uTaken < item.uSubmitted) {
        std::shared_ptr<SFilePiece> pPiece = queue.Take();
        ++item.uTaken;
        WritePiece(std::move(pPiece), item.bStored, zipFile, queue, reporter);
    }
    if (item.uTaken < item.uSubmitted) return false;
    if (item.bReadFailed) FailRead(zipFile, reporter, item.strPath, item.uError, item.uFailedBytes);
    if (!item.bAllRead) return false;
    EndFileEntry(item, *item.pSource, zipFile, reporter);
    return true;
}

void CZip::WriteSmallFile(SPlannedItem& item, CZipFile& zipFile, CPieceQueue& queue, CReporter& reporter,
                          std::string& strCutFolder) const {
    const ListedName& listed = *item.pListed;
    if (item.uTaken < item.uSubmitted) {
        queue.Take();
        ++item.uTaken;
    }
    SSmallFile& small = *item.pSmall;
    if (!small.bOpened) {
        if (!small.leftOut.strCutFolder.empty()) strCutFolder = small.leftOut.strCutFolder;
        reporter.LeftOut(small.leftOut.reason, small.leftOut.strPath, true, listed.uSize, small.leftOut.uError,
                         small.leftOut.strReason);
        return;
    }
    item.info = small.info;
    std::shared_ptr<SFilePiece> pPiece = std::move(small.pPiece);
    // A file of one piece is all here: data that Deflate did not shrink is stored from the start,
    // as the writer would cut it back to. A piece that failed leaves it to the failure.
    const bool bOnePiece = pPiece && pPiece->bLast && pPiece->nStatus == ZS_OK;
    BeginFileEntry(item, zipFile, m_nLevel == 0 || (bOnePiece && pPiece->uOut >= pPiece->uSize));
    // A file grown past one piece since the listing: the rest is read and deflated here.
    while (pPiece) {
        const bool bLast = pPiece->bLast;
        WritePiece(std::move(pPiece), item.bStored, zipFile, queue, reporter);
        if (bLast) break;
        pPiece = small.pReader->Next();
        if (pPiece) queue.Deflate(*pPiece);
    }
    if (small.pReader && small.pReader->Failed())
        FailRead(zipFile, reporter, item.strPath, small.pReader->Error(), small.pReader->FailedBytes());
    EndFileEntry(item, small.source, zipFile, reporter);
}

void CZip::BeginFileEntry(SPlannedItem& item, CZipFile& zipFile, bool bStored) const {
    if (item.bBegun) return;
    // From here on a failure names the entry: a refused name, a read, a write of its data.
    zipFile.SetEntryForErrors(item.pListed->strName);
    item.bStored = bStored;
    zipFile.BeginPreparedEntry(item.pListed->strName.c_str(), item.info,
                               bStored ? ZIP_METHOD_STORED : ZIP_METHOD_DEFLATED, bStored ? 0 : m_nLevel);
    item.bBegun = true;
}

void CZip::EndFileEntry(const SPlannedItem& item, CBaseFile& source, CZipFile& zipFile, CReporter& reporter) const {
    // Data that Deflate did not shrink is written again, stored.
    if (!zipFile.EndEntryOrStore()) {
        RewriteStored(source, zipFile, item.strPath, reporter);
        zipFile.EndEntry();
    }
    if (reporter.IsOn()) reporter.EntryDone(WrittenEntry(*item.pListed, item.info, zipFile, false));
}
