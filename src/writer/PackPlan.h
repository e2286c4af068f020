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
#include "writer/Zip.h"
#include "writer/ZipFile.h"

// One listed name as decided: a folder entry, something left out, or a file whose pieces go
// through the queue in order. The writer takes them oldest first and says each to the observer
// then, so that what is heard and the verdict are those of one walk, whatever ran ahead.
struct SPlannedItem {
    enum class Kind { Folder, LeftOut, File };
    Kind kind = Kind::LeftOut;
    const ListedName* pListed = nullptr;
    NewEntryInfo info = {};          // a folder's or file's entry
    std::string strPath;             // what is left out, or the file read (native, for a failure)
    ZipInterface::LeftOutReason reason = ZipInterface::LeftOutReason::SourceUnopenable;
    bool bCounted = false;           // a left-out one of the totals' entries, with uBytes
    uint64_t uBytes = 0;
    uint32_t uError = 0;             // the system's reason it was left out, or the read failed
    // A file's pieces: given to the queue so far, and taken back by the writer.
    uint32_t uSubmitted = 0;
    uint32_t uTaken = 0;
    bool bAllRead = false;           // its last piece is given
    bool bReadFailed = false;        // the read after the pieces given failed, with uError
    uint32_t uFailedBytes = 0;       // what the failed read's piece had got before
    bool bBegun = false;             // the writer has begun its entry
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
// at folders again, opens files beneath the root (a file being written to is waited for once), and
// reads them in pieces for the queue. Every file and folder call is made here, in the listing's
// order, one source open at a time.
class CPackPlan {
public:
    // The arguments must outlive the plan.
    CPackPlan(HANDLE hRoot, const std::string& strSourceFolder, const std::vector<ListedName>& vecList,
              const SArchiveIds& ids, CPieceQueue& queue);

    // Decides the next name, or reads the next piece of the file being read. False when there is
    // nothing left, or a read has failed: nothing after that is looked at.
    bool Step();
    // The items decided and not yet written, oldest first; the writer pops them.
    std::deque<SPlannedItem>& Items() { return m_dequeItems; }

private:
    void PlanName(const ListedName& listed);
    void PlanFolder(const ListedName& listed);
    void PlanFile(const ListedName& listed);
    void LeaveOut(const ListedName& listed, ZipInterface::LeftOutReason reason, const std::string& strPath,
                  bool bCounted, uint64_t uBytes, uint32_t uError);
    void ReadPiece();
    // Reads into the piece after its window until it is full or the file ends (bEnded); false
    // when a read failed, with the last error.
    bool Fill(SFilePiece& piece, bool& bEnded);
    void Give(std::shared_ptr<SFilePiece> pPiece, bool bLast);
    void EndFile();

    HANDLE m_hRoot;
    const std::string& m_strSourceFolder;
    const std::vector<ListedName>& m_vecList;
    const SArchiveIds& m_ids;
    CPieceQueue& m_queue;
    size_t m_uNext;                  // the next name of the listing to decide
    std::string m_strCutFolder;      // a folder found to be a link: what is listed below it is passed over
    bool m_bStopped;                 // a read failed
    std::deque<SPlannedItem> m_dequeItems;
    CBaseFile m_source;              // the file being read
    SPlannedItem* m_pReading;        // its item (deque elements stay where they are)
    std::shared_ptr<SFilePiece> m_pHeld;   // its piece read full, given once it is known whether more follows
};
