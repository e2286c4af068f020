// UnZip.h: the folder extractor, which unpacks one archive below one destination folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "FolderPack.h"
#include "foundation/BaseFile.h"
#include "foundation/PendingFile.h"
#include "foundation/Reporter.h"
#include "foundation/ZUBaseFile.h"
#include "platform/Win32.h"
#include "reader/ArchiveWalk.h"
#include "reader/EntryPipeline.h"

struct EntryInfo;
class CUnzipFile;

class CUnZip : private CEntryConsumer {
public:
    static constexpr size_t DIR_MEMORY_ENTRIES = 4096;

    // pObserver, null for none, follows the extraction and may cancel it. With uThreads above 1
    // the entries are read and checked on that many worker threads (CEntryPipeline); what
    // Extract does, reports and leaves is the same. Nothing is made yet.
    CUnZip(std::string strZipFile, std::string strDestFolder, ZipInterface::CFolderPackObserver* pObserver = nullptr,
           unsigned uThreads = 1);

    // Writes every entry below the destination folder, which is made (its last level) once the
    // archive has opened, unless a plain file has its name: a missing, unreadable or no ZIP
    // archive leaves nothing behind. Each entry's local header is checked (folders' too) and its
    // data read and checked as Test does, through the one walk they share. Each file is written as a pending file
    // (CPendingFile) and takes its target's name (replacing a file there) only once all its data
    // arrived and its CRC-32 matched, so every file below the destination is afterwards
    // either complete and verified or as it was before. Raises CZipException* at the first
    // failure: of the archive (its own cause), or of anything on disk (CauseErrno): a destination
    // that is no folder, a folder level or a file that cannot be made or replaced, a name the
    // file system cannot hold, and a cancel; each raise made on an entry names it. Skipped
    // without an error, and reported, are only entries with unsafe names (SplitSafeName),
    // entries whose path passes through a link that leads out of the destination, loops or
    // leads nowhere, existing read-only targets, and an entry whose file would be the archive
    // itself (known by its identity), which is never replaced.
    // A name ending in a separator names a folder: its levels are made and nothing else, and
    // once every entry is out the folder gets the entry's time and then its attributes (files
    // written inside would undo the time, and a folder made read-only could refuse them); a
    // folder that cannot take them keeps its own, the data being all there. Every folder and file is
    // made through the destination's open folder, and the system refuses any level that leads
    // out at the moment of each call, so nothing is written outside, also when links are swapped
    // in while the extraction runs.
    // On worker threads, each file is written and verified there as a pending file and committed
    // there in the archive's order (CEntryPipeline), and reported on the calling thread in that
    // order: the files committed before a failure are those one thread would have committed, and
    // the failure reported is the first in the archive's order; no folder is made before the
    // entries ahead of it that could be a file in its place are finished (FinishBeforeNewLevels).
    // The calling thread reports behind the commits, so after a cancel files of entries past the
    // one it came at may be there too, each complete.
    // Names are read whole. Where file names are UTF-8, an entry's name is first brought to
    // UTF-8 (EntryNameAsUtf8), and the rules above judge that name; elsewhere the stored bytes
    // are the name. Files from Unix hosts get the execute bits of their stored mode, where the
    // file system can hold them; where it cannot, the file is kept without them.
    void Extract();

    // What the following Extract calls do with an existing file of an entry's name; Always (the
    // default) replaces it as described above. Never keeps it, IfNewer keeps it unless the
    // entry's time is later (KeepsExisting); a kept file is reported (KeptExisting), the entry's
    // data not read. A missing file is always made.
    void SetReplacePolicy(ZipInterface::ReplacePolicy policy) { m_replacePolicy = policy; }

private:
    // An entry's description copied for a worker, which outlives the walk's call.
    struct PlannedEntry {
        EntryInfo info;
        std::string strName;
        std::vector<std::string> vecLevels;
        bool bFolder;
        WalkedEntry View() const { return WalkedEntry{info, strName, vecLevels, bFolder}; }
    };
    // What writing a file entry as a pending file came to.
    enum class Written { Done, LinkOnTheWay, Stopped };
    // What committing a written pending file came to, short of a failure.
    enum class Committed { Named, LinkOnTheWay, ReadOnlyTarget, ArchiveItself };
    // A commit made on a worker, for the finish that reports it.
    struct WorkerCommit {
        Committed committed = Committed::Named;
        std::unique_ptr<CZipException> pError;   // its raise, made again by the finish
        RaisedFailure raised;
    };

    // What a folder entry gives its folder once the walk is over.
    struct FolderEntry {
        std::string strRelative;   // its levels below the destination, '\\'-joined
        int64_t tModified;         // seconds since 1970 UTC; 0 for none
        uint32_t uAttributes;      // the entry's restored attributes; 0 for none
    };

    // The folder levels one entry handed in to the workers made: the path of the deepest, and
    // the lengths of that path's prefixes that name each made level, shallowest first.
    struct MadeLevels {
        uint64_t uPlace;   // the entry's place among those handed in
        std::string strDeepest;
        std::vector<size_t> vecLengths;
    };

    // The walk's consumer: Begin makes and opens the destination, Take writes an entry out.
    void Begin(CUnzipFile& reader) override;
    void TakeUnsafe(const WalkedEntry& entry) override;
    void Take(CUnzipFile& reader, const WalkedEntry& entry) override;
    // Take on worker threads: the entry's data is read there, everything else in its finish.
    void TakeOnWorker(CUnzipFile& reader, const WalkedEntry& entry);
    // A file entry's work on a worker: writes its pending file and gives back its commit and finish.
    EntryRead WriteOnWorker(CEntryPipeline& pipeline, WorkerReader& worker,
                            const std::shared_ptr<const PlannedEntry>& pPlanned, const std::string& strRelative);
    // A folder entry whose data was read: makes its levels and keeps its time and attributes.
    // False when a link on the way cannot be followed (its levels are forgotten then); raises
    // when a level cannot be made.
    bool MakeFolderEntry(const WalkedEntry& entry);
    // Reports a folder entry whose levels were made (bMade), or that a link left out.
    void ReportFolderEntry(const WalkedEntry& entry, bool bMade);
    // A folder entry on worker threads: checked and made on the calling thread at its place among
    // the entries handed in, as one thread makes it before any later entry, and reported in its turn.
    void TakeFolderInTurn(CUnzipFile& reader, const WalkedEntry& entry);
    // Makes the first uCount levels of vecLevels that this run has not made yet; strRelative
    // receives the path of those levels, '\\'-joined. False when a link on the way cannot be
    // followed (IsLinkFailure); raises, naming strEntry, when a level cannot be made. With
    // bFolderEntry the last level must end up a folder.
    bool MakeFolderLevels(const std::string& strEntry, const std::vector<std::string>& vecLevels, size_t uCount,
                          bool bFolderEntry, std::string& strRelative);
    // Writes the open entry as a pending file and gives it the name strRelative. Returns
    // without a file for a link that cannot be followed, a read-only target and the archive
    // itself, which are reported; raises on every other failure.
    void WriteFileEntry(CUnzipFile& reader, const WalkedEntry& entry, const std::string& strRelative);
    // Writes the entry's data, which fnRead(fnPiece) delivers (false when it gave up), into
    // pending, with its execute bits, time and attributes. Thread-safe: it touches only pending
    // and calls through the destination's handle. Raises on a failure.
    template <class ReadFn>
    Written WriteToPending(CPendingFile& pending, const WalkedEntry& entry, const std::string& strRelative,
                           ReadFn&& fnRead) const;
    // Gives the written pending file the name strRelative and reports the entry, or reports why
    // it is left out; raises on every other failure.
    void CommitFile(CPendingFile& pending, const WalkedEntry& entry, const std::string& strRelative);
    // CommitFile's commit, which workers make too: touches only pending and calls through the
    // destination's handle. Raises on a failure that is not a file left out.
    Committed CommitPending(CPendingFile& pending, const WalkedEntry& entry, const std::string& strRelative);
    // CommitFile's report, on the calling thread.
    void ReportCommitted(Committed committed, const WalkedEntry& entry);
    // Finishes every entry in flight before the first uCount levels of vecLevels are made or
    // looked for, when one of them not made yet is the name of a file in flight: one thread
    // would have committed that file first, and the level meets it as it would have. Other
    // levels are made ahead of the entries in flight; after a failure among those, the levels
    // made for the entries after it are removed again (RemoveLevelsMadePast).
    void FinishBeforeNewLevels(const std::vector<std::string>& vecLevels, size_t uCount);
    [[noreturn]] void ThrowFileError(const std::string& strEntry, const std::string& strRelative) const;
    // True when dwError, the failure of a call on strRelative (the first uCount levels of
    // vecLevels), means that a link on its way leads out of the destination, loops or leads
    // nowhere. A missing level is looked into only here, so that the common case costs no call;
    // the last error is dwError again afterwards.
    bool IsLinkFailure(DWORD dwError, const std::vector<std::string>& vecLevels, size_t uCount) const;
    // True when the file strRelative is the archive being read; its identity is looked up on
    // the first call, which only a refused replace makes.
    bool IsTheArchive(const std::string& strRelative);
    // True when the replace policy keeps the file strRelative, which is looked at beneath the
    // destination's handle at the moment of the call: an existing file that is no folder, under
    // Never; under IfNewer also one whose last-write time is no earlier than the entry's (whole
    // seconds; against a DOS time, which has two-second steps, an odd file time counts as the
    // next even one, as unzip -u counts it). A file whose time cannot be had is replaced.
    bool KeepsExisting(const EntryInfo& info, const std::string& strRelative) const;
    // Reports the entry as left out for a link on its way (uBytes of it counted as done) and
    // forgets its levels (ForgetLevels).
    void LeaveOutForLink(const WalkedEntry& entry, uint64_t uBytes);
    // Forgets the levels of an entry that met a link on its way: they may be that link.
    void ForgetLevels(const WalkedEntry& entry);
    void RememberDir(const std::string& strRelative);
    // On worker threads: notes strRelative as a level made for the entry being handed in, and
    // forgets the levels of entries finished, which stay whatever comes.
    void NoteMadeLevel(const std::string& strRelative);
    // After a failure or a cancel on worker threads, with every worker joined: removes the
    // levels made for entries past the place it came at, deepest first, each only if it is
    // empty. One thread would not have made them yet. Raises nothing; the last error stays.
    void RemoveLevelsMadePast(uint64_t uPlace) noexcept;
    // How m_setInFlight knows a path: as the file system tells names apart.
    static std::string InFlightKey(const std::string& strRelative);
    // Gives the folders of the folder entries their times, then their attributes. Failures are
    // passed over.
    void ApplyFolderEntries() const;

    // The destination's path joined with strRelative, for the messages of failures.
    std::string DestPath(const std::string& strRelative) const;

    std::string m_strZipFile;
    std::string m_strDestFolder;
    CReporter m_reporter;
    CArchiveWalk m_walk;
    // The destination, open once the archive is: every name below is resolved through it.
    CFolderHandle m_dest;
    FileIdentity m_archiveIdentity;
    int m_nArchiveIdentity;   // 0 not looked up yet, 1 known, -1 unknown
    std::mutex m_mutexArchiveIdentity;
    ZipInterface::ReplacePolicy m_replacePolicy;
    // Folder levels (relative, '\\'-joined) this run made or found there: only calls are saved,
    // the system still checks every level of every later call.
    std::unordered_set<std::string> m_setDirs;
    // One per folder entry whose folder was made or found, in the archive's order: at most one
    // per entry, each path within the system's limit, since a longer one is never made.
    std::vector<FolderEntry> m_vecFolderEntries;
    unsigned m_uThreads;
    // While Extract runs on worker threads; null otherwise.
    CEntryPipeline* m_pPipeline;
    // The place the entry being handed in takes, and the levels made for entries not finished.
    uint64_t m_uEntryPlace = 0;
    std::deque<MadeLevels> m_dequeMadeLevels;
    // The files in flight (their relative paths), not yet committed.
    std::unordered_multiset<std::string> m_setInFlight;   // by InFlightKey
};
