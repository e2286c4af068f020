// PackPlan.h: what Zip makes of each listed name, decided in the listing's order ahead of the writing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/BaseFile.h"
#include "platform/Win32.h"
#include "writer/PieceQueue.h"
#include "writer/PieceReader.h"
#include "writer/Zip.h"
#include "writer/ZipFile.h"

// Why a file is left out, as its open found it.
struct SLeftOutFile {
    ZipInterface::LeftOutReason reason = ZipInterface::LeftOutReason::SourceUnopenable;
    std::string strPath;         // the path reported (native)
    uint32_t uError = 0;         // the system's reason, 0 for none
    std::string strReason;       // its words, taken at the failure, which may be on a worker
    std::string strCutFolder;    // a folder on the way found to be a link, '/' ended: what is listed
                                 // below it is passed over; empty when none
};

// What a small file's job found and read: the file open or left out, its entry's details, and
// for a file grown past one piece since the listing, its reader, which the writer goes on with.
struct SSmallFile {
    const ListedName* pListed = nullptr;
    bool bOpened = false;
    SLeftOutFile leftOut;        // when not opened
    NewEntryInfo info = {};
    CBaseFile source;
    std::unique_ptr<CPieceReader> pReader;   // reading on, or failed (Failed() tells)
    std::shared_ptr<SFilePiece> pPiece;      // its first piece, deflated; null when the read failed
};

// One listed name as decided: a folder entry, something left out, or a file. A file of one
// piece by its listed size is opened, read and deflated by a job (pSmall tells what it found),
// with the small files next to it when there are workers, the first file's item taking the job
// back; a larger one is opened and read here, its pieces deflated by jobs in order. The writer takes
// the items oldest first and says each to the observer then, so that what is heard and the
// verdict are those of one walk, whatever ran ahead.
struct SPlannedItem {
    enum class Kind { Folder, LeftOut, File };
    Kind kind = Kind::LeftOut;
    const ListedName* pListed = nullptr;
    NewEntryInfo info = {};          // a folder's or a large file's entry
    std::string strPath;             // the file read, native, for a failure
    SLeftOutFile leftOut;
    bool bCounted = false;           // a left-out one of the totals' entries, with uBytes
    uint64_t uBytes = 0;
    std::shared_ptr<SSmallFile> pSmall;   // a small file's job's findings, read once it is taken
    // A file's jobs: given to the queue so far, and taken back by the writer.
    uint32_t uSubmitted = 0;
    uint32_t uTaken = 0;
    bool bAllRead = false;           // its last job is given
    bool bReadFailed = false;        // a large file's read after the pieces given failed
    uint32_t uError = 0;             // with it, the system's reason
    uint32_t uFailedBytes = 0;       // what the failed read's piece had got before
    std::unique_ptr<CBaseFile> pSource;   // a large file, open until written: one whose Deflate
                                          // data does not shrink is read again, stored
    bool bStored = false;            // the writer's: the entry is begun stored
    bool bMet = false;               // the writer has looked at it
    bool bBegun = false;             // the writer has begun its entry
    bool bPassedOver = false;        // the writer met it below a folder a small file's job found
                                     // to be a link: it is taken back and dropped without a word
};

// What the archive being replaced and the one being written are known by, to leave both out.
struct SArchiveIds {
    std::string strArchivePath;
    std::string strArchiveName;     // the last level of the archive's path
    std::string strTargetName;      // the last level of the file it replaces, through links
    bool bOldArchive = false;       // oldArchiveId is the replaced file's
    FileIdentity oldArchiveId = {};
    bool bArchiveKnown = false;     // archiveId is the file being written's
    FileIdentity archiveId = {};
};

// Works through the listing on the calling thread, as far ahead of the writer as it is let: looks
// at folders again, gives each small file to a job, and opens and reads each large one (a file
// being written to is waited for once) in pieces for the queue, one at a time. Jobs open files
// beneath the root as the plan does, with the same checks.
class CPackPlan {
public:
    // The arguments must outlive the plan and its queue's jobs.
    CPackPlan(HANDLE hRoot, const std::string& strSourceFolder, const std::vector<ListedName>& vecList,
              const SArchiveIds& ids, CPieceQueue& queue);

    // Gives the small files decided so far to a job; the writer cannot take them back before.
    void SubmitBatch();
    // Decides the next name, or reads the next piece of the large file being read. False when
    // there is nothing left. A failed read ends its file; the writer raises when it gets there.
    bool Step();
    // The items decided and not yet written, oldest first; the writer pops them.
    std::deque<SPlannedItem>& Items() { return m_dequeItems; }

    // Opens the listed file beneath hRoot for reading and makes sure it is not an archive of
    // this Zip; false with why it is left out, the file then closed. Any thread.
    static bool OpenFile(CBaseFile& source, HANDLE hRoot, const std::string& strSourceFolder, const SArchiveIds& ids,
                         const ListedName& listed, SLeftOutFile& leftOut);
    // The entry's details from the open file and its listing.
    static NewEntryInfo FileEntryInfo(CBaseFile& source, const ListedName& listed);

private:
    void PlanName(const ListedName& listed);
    void PlanFolder(const ListedName& listed);
    void PlanSmallFile(const ListedName& listed);
    void PlanLargeFile(const ListedName& listed);
    // A small file's job: opens, reads and deflates the file, into small. Any thread.
    static void ReadSmallFile(HANDLE hRoot, const std::string& strSourceFolder, const SArchiveIds& ids,
                              CPieceQueue& queue, SSmallFile& small);
    void LeaveOut(const ListedName& listed, const SLeftOutFile& leftOut, uint64_t uBytes);
    void ReadPiece();
    void EndFile();

    HANDLE m_hRoot;
    const std::string& m_strSourceFolder;
    const std::vector<ListedName>& m_vecList;
    const SArchiveIds& m_ids;
    CPieceQueue& m_queue;
    size_t m_uNext;                  // the next name of the listing to decide
    std::string m_strCutFolder;      // a folder found to be a link: what is listed below it is passed over
    std::deque<SPlannedItem> m_dequeItems;
    std::unique_ptr<CPieceReader> m_pReader;
    SPlannedItem* m_pReading;        // its item (deque elements stay where they are)
    std::vector<std::shared_ptr<SSmallFile>> m_vecBatch;   // small files not yet given to a job
    SPlannedItem* m_pBatchFirst;     // the first one's item
    uint64_t m_uBatchBytes;          // their listed bytes
};
