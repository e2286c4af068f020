// FolderPack.h: the exported folder-packing object, the exception that its Zip can raise, and the
// observer through which a host follows, and may cancel, the work of a call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#  if defined(FOLDERPACK_BUILDING)
#    define FOLDERPACK_API __declspec(dllexport)
#  else
#    define FOLDERPACK_API __declspec(dllimport)
#  endif
#else
#  define FOLDERPACK_API __attribute__((visibility("default")))
#endif

// Raised by pointer from the archive code; whoever catches it deletes it.
class FOLDERPACK_API CZipException {
public:
    enum {
        CauseGeneric = 1,      // an unclassified failure
        CauseStreamEnd,        // zlib Z_STREAM_END where more data was due
        CauseNeedDictionary,   // zlib Z_NEED_DICT
        CauseErrno,            // a file could not be created, written or positioned
        CauseStreamError,      // zlib Z_STREAM_ERROR
        CauseDataError,        // zlib Z_DATA_ERROR: damaged compressed data
        CauseMemoryError,      // zlib Z_MEM_ERROR: memory ran out
        CauseBufferError,      // zlib Z_BUF_ERROR: compressed data ended early
        CauseVersionError,     // zlib Z_VERSION_ERROR
        CauseBadCall,          // a parameter or state the archive code refuses
        CauseBadArchive,       // the archive's records are missing, malformed or inconsistent
        CauseBadCrc,           // an entry's data does not match its stored CRC-32
        CauseNotArchive,       // the file holds no ZIP end record: it is not a ZIP archive
        CauseCancelled,        // the observer asked for the work to stop
        CauseUnsupported       // an entry whose method this build does not read, an encrypted
                               // entry, or a split archive: sound, but not readable here
    };

    // pszPath may be null; the path then stays empty.
    CZipException(bool bWriter, int nCause, const char* pszPath);
    virtual ~CZipException();

    bool m_bWriter;              // true when an archive writer raised it, false for a reader
    std::string m_strFilePath;   // the archive's path, or empty when its file was not open
    int m_nCause;                // one of the causes above
};

namespace ZipInterface {

using ::CZipException;

struct InstanceState;

// One entry of an archive: listed by List, and reported to the observer once written or checked.
struct ArchiveEntry {
    std::string strName;         // as unpacked: decoded to UTF-8 ('/' or '\' between levels as
                                 // stored), on Windows too, where it is not the ANSI code page of
                                 // the paths the host passes; a folder's ends in a separator
    uint64_t uSize;              // uncompressed bytes
    uint64_t uCompressedSize;    // bytes in the archive
    uint32_t uCrc32;             // of the uncompressed bytes; 0 for a folder
    uint32_t uMethod;            // 0 stored, 8 deflated, 12 bzip2, 14 LZMA, 93 zstd, 95 xz, ...
    int64_t tModified;           // the instant, as seconds since 1970 UTC, that the unpacked file
                                 // gets: the exact one of an extended-timestamp (0x5455) or NTFS
                                 // (0x000a) extra field, else the local DOS time read in this
                                 // system's time zone; 0 when it has none
    uint32_t uAttributes;        // the DOS attributes (read-only 0x01, hidden 0x02, system 0x04,
                                 // folder 0x10, archive 0x20)
    bool bFolder;                // a folder entry, which holds no data
    bool bEncrypted;             // its data is encrypted, which is not read
};

// Why a file, a folder or an entry was left out of the work.
enum class LeftOutReason {
    SourceUnopenable,   // Zip: a file that could not be opened (the system's reason is given)
    FolderUnreadable,   // Zip: a folder whose listing failed, at its start or part-way
    FolderLink,         // Zip: a link to a folder, which is not followed
    NameNotStorable,    // Zip: a name no entry can hold apart from a path (it holds a '\')
    ArchiveItself,      // Zip: the archive being written, or the one it replaces, met in the folder;
                        // UnZip: an entry whose file would be the archive being read
    UnsafeName,         // UnZip, Test: a name with a ".." level, a leading "\\" or a level the
                        // system reserves (a drive, a device name; on Windows also a level
                        // ending in a dot or a space, or holding < > : " | ? * or a control)
    LinkLeadsOut,       // UnZip: the entry's path passes through a link that leads out of the
                        // destination folder, loops or leads nowhere
    ReadOnlyTarget,     // UnZip: a read-only file of the entry's name, which is kept
    StagedFileMissing,  // Zip: a staged file (AppendZipFile) that no longer exists or names a
                        // folder, whose copy is left out
    KeptExisting        // UnZip: an existing file of the entry's name kept by the replace policy
                        // (ReplacePolicy::Never, or IfNewer with a file no older than the entry)
};

struct LeftOut {
    LeftOutReason reason;
    std::string strPath;           // Zip: the file's or folder's path; UnZip, Test: the entry's name.
                                   // On Windows the levels below the folder the host named are in
                                   // UTF-8, after that folder's path as the host gave it
    uint32_t uSystemError;         // the system's error code (GetLastError), 0 when there is none
    std::string strSystemReason;   // the system's words for it ("Permission denied"), or empty
};

// How far a call has got. Totals are known before the work starts (Zip lists the folder first,
// UnZip and Test read the central directory); done counts also what was left out, so that they
// reach the totals at the end unless files changed while being packed.
struct Progress {
    uint64_t uBytesDone;       // uncompressed bytes read (Zip), written (UnZip) or checked (Test)
    uint64_t uBytesTotal;
    uint32_t uEntriesDone;
    uint32_t uEntriesTotal;
};

// Why a call failed: what CZipException tells, and on which file and with which system reason.
struct Failure {
    int nCause;                    // one of CZipException's causes
    std::string strArchivePath;    // the archive the call was given
    std::string strPath;           // the file or folder the failure happened on (the archive, a
                                   // source file, a file or folder being unpacked); on Windows
                                   // the levels below the host's folder in UTF-8, as in LeftOut
    uint32_t uSystemError;         // the system's error code, 0 when the failure is not the system's
    std::string strSystemReason;   // the system's words for it ("No space left on device"), for a
                                   // damaged archive the reader's ("sizes do not match"), or empty
    std::string strEntryName;      // the entry being written, unpacked or checked, as the observer
                                   // hears it named (UTF-8); empty when the failure concerns no one entry
};

// Skip is an answer to OnConsider alone (elsewhere it is taken as Continue): the item is left out
// of the work without a word, as if it were not there; it is no left-out item.
enum class Answer { Continue, Cancel, Skip };

// What UnZip does with an existing file of an entry's name (a read-only one is always kept).
enum class ReplacePolicy {
    Always,    // replace it by the verified entry (the default)
    Never,     // keep it (LeftOut KeptExisting), as unzip -n
    IfNewer    // replace it only when the entry's time is later than the file's, as unzip -u
};

// What a host sets on the instance to follow its calls. Every call is made on the thread that
// called the instance, while the instance's call runs; a callback must not call the instance.
// Answering Cancel stops the work at once: a Zip raises CZipException* (CauseCancelled) and leaves
// no archive, and a file of the archive's name as it was; an UnZip returns false with every file
// it touched complete and verified or as it was before. An exception a callback throws ends the
// call as a failure would: out of Zip, where no archive is left; inside UnZip, List and Test,
// which return false. The defaults do nothing and go on.
class CFolderPackObserver {
public:
    virtual ~CFolderPackObserver() {}
    // After each entry, and within a large one every few hundred KiB.
    virtual Answer OnProgress(const Progress& progress) { (void)progress; return Answer::Continue; }
    // An entry written into the archive (Zip), unpacked into its file (UnZip) or read to its end
    // with a matching CRC-32 (Test).
    virtual Answer OnEntry(const ArchiveEntry& entry) { (void)entry; return Answer::Continue; }
    // A file, folder or entry left out, and why; the call goes on without it and still succeeds.
    virtual Answer OnLeftOut(const LeftOut& leftOut) { (void)leftOut; return Answer::Continue; }
    // Just before Zip raises or UnZip, List or Test returns false; not for a cancel.
    virtual void OnFailure(const Failure& failure) { (void)failure; }
    // Before each item is worked on, once: Zip asks of each file and folder it listed (strName is
    // its path below the packed folder, '/' between levels, a folder's ending in '/'; the size,
    // time and attributes the listing gave; no CRC-32, method or compressed size), UnZip, List
    // and Test of each entry (as OnEntry describes it, before its data is read). Skip leaves it
    // out: a folder skipped by Zip is not walked at all; an entry skipped by UnZip is not
    // unpacked, but entries below a skipped folder entry are asked about on their own. Progress
    // totals count only what is kept. Cancel stops the work as anywhere else.
    virtual Answer OnConsider(const ArchiveEntry& entry) { (void)entry; return Answer::Continue; }
};

// The process-wide packing object. Paths are narrow strings; '\' and '/' both separate folders.
// Its calls are not thread-safe: one thread at a time may use the instance. It starts no thread
// unless SetThreads asks for them.
class FOLDERPACK_API CFolderPack {
public:
    // The one instance, made on first call (COM is initialised for the calling thread then);
    // null when it cannot be made.
    static CFolderPack* CreateInstance();
    // Destroys the instance, removing its working directory; does nothing without one.
    static void ReleaseInstance();

    // The working directory's path, creating the folder when there is none or bNew is set
    // (an existing one is removed first, with everything in it). Points into the instance.
    const char* GetTempDirectory(bool bNew);
    // Removes the working directory with everything in it, read-only files included.
    void ClearTempDirectory();

    // Stages a file that Zip copies into the working directory, below pszSubFolder ("\a\b"), each
    // time Zip is called. The copies are packed only when Zip packs the working directory itself
    // (the folder GetTempDirectory names); a Zip of another folder copies them all the same.
    // A sub-folder with a ".." level or a drive is refused, and the file is not staged.
    void AppendZipFile(const char* pszFilePath, const char* pszSubFolder);
    // Copies the staged files (replacing earlier copies), then packs every folder and file below
    // pszSourceFolder into a new archive pszZipFile, replacing a file there only once the new
    // archive is complete: on any failure a file at that path stays as it was. Entries are named
    // by their path below the folder ("docs/a.txt"), folders get entries of their own, files are
    // deflated at the level SetLevel set, or stored where Deflate would not make them smaller
    // (empty files among them). What the observer skips (OnConsider) is not packed. What cannot
    // be packed is left out and reported to the observer (LeftOut).
    // False, with nothing written, for a missing argument or a source that is no folder. Raises
    // CZipException* when a staged copy, the archive or a source file's read fails, and on a
    // cancel (the catcher deletes it); std::bad_alloc when memory runs out outside Deflate.
    bool Zip(const char* pszSourceFolder, const char* pszZipFile);
    // Unpacks pszZipFile into pszDestFolder (its last level is made when missing), or into a
    // fresh working directory when that is null or empty (the old one is removed first).
    // Existing files of an entry's name are replaced, except read-only ones, which are kept, and
    // those the replace policy keeps (SetReplacePolicy), whose entries are not read;
    // each file takes its name only once its data arrived whole with a matching CRC-32, so every
    // file is afterwards complete or as it was. Entries with unsafe names and entries whose path
    // leads out through a link are left out; nothing is written outside the folder. False when
    // the archive is missing, not a ZIP archive or damaged, when a file cannot be written, and
    // on a cancel; the files unpacked before stay. Raises nothing but std::bad_alloc, when memory
    // runs out before the extraction starts.
    bool UnZip(const char* pszZipFile, const char* pszDestFolder);
    // Copies a file from the working directory to pszNewFileName, replacing a file there. The
    // source is pszRelativePath below the working directory ("\a\b.txt") when that names a file;
    // else the file of pszNewFileName's own name at the working directory's top level. A relative
    // path with a ".." level or a drive is refused. True when a file was copied.
    bool RestoreZipFile(const char* pszNewFileName, const char* pszRelativePath);

    // True when strPath names an existing entry that is not a folder.
    static bool IsFileExists(const std::string& strPath);
    // Copies the files lying directly in pszSourceFolder into the existing pszDestFolder,
    // overwriting same-named ones; subfolders are not copied. Always true.
    bool CopyFolder(const char* pszSourceFolder, const char* pszDestFolder);
    // Deletes a folder with everything below it; read-only files and their folders remain.
    void DeleteDirAndFile(const char* pszFolder);

    // Sets the observer that the following calls report to; null for none (the default). The
    // observer is not owned and must outlive its use.
    void SetObserver(CFolderPackObserver* pObserver);
    // The Deflate level of the following Zip calls: 1 (the default, the fastest) to 9 (the
    // smallest), or 0 to store every file as it is. Values outside 0..9 are taken as the nearest.
    // At every level a file whose deflated data would not be smaller than the file is stored.
    void SetLevel(int nLevel);
    // What the following UnZip calls do with existing files of an entry's name.
    void SetReplacePolicy(ReplacePolicy policy);
    // The number of threads the following Zip, UnZip and Test calls may work on: 1 (the default)
    // starts none and works on the calling thread alone; 0 takes as many as there are processors
    // the process may use. The archive's bytes are the same whatever the count. The observer is
    // still called on the calling thread alone, and no thread outlives the call. UnZip's workers
    // commit files in the archive's order ahead of the reports: after a cancel, files of entries
    // past the one it came at may be there, each complete. The files in flight take room on the
    // disk, so a disk that fills up may fail an earlier entry than on one thread.
    void SetThreads(unsigned uThreads);
    // The entries of pszZipFile, in the archive's order, into vecEntries (empty when false). Reads
    // the central directory and each entry's local header, with the checks UnZip makes of them;
    // the data is not read. False, with the reason given to the observer, when UnZip would fail
    // on those records: a missing archive, one that is no ZIP archive, a damaged one.
    bool List(const char* pszZipFile, std::vector<ArchiveEntry>& vecEntries);
    // The same, and the archive's comment into strComment: its bytes as stored (empty when it has
    // none, and when false).
    bool List(const char* pszZipFile, std::vector<ArchiveEntry>& vecEntries, std::string& strComment);
    // Reads every entry that UnZip would unpack to its end and checks its CRC-32, writing
    // nothing; entries with unsafe names are left out as UnZip leaves them (LeftOut). True when
    // UnZip would find the whole archive sound; false, with the reason given to the observer, when
    // it would not, and on a cancel.
    bool Test(const char* pszZipFile);

private:
    CFolderPack();
    CFolderPack(const CFolderPack&);
    CFolderPack& operator=(const CFolderPack&);
    ~CFolderPack();

    char m_szTempDir[517];            // the working directory, or "" while there is none
    InstanceState* m_pState;          // the files staged for Zip, and the observer
    static CFolderPack* m_pInstance;
};

}  // namespace ZipInterface
