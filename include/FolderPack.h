// FolderPack.h: the exported folder-packing object and the exception that its Zip can raise.
#pragma once

#include <string>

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
        CauseBadCrc            // an entry's data does not match its stored CRC-32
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

struct StagedFileList;

// The process-wide packing object. Paths are narrow strings; '\' and '/' both separate folders.
class FOLDERPACK_API CFolderPack {
public:
    // The one instance, made on first call (COM is initialised for the calling thread then);
    // null when it cannot be made.
    static CFolderPack* CreateInstance();
    // Destroys the instance, removing its working directory; does nothing without one.
    static void ReleaseInstance();

    // The working directory's path, creating the folder when there is none or bNew is set
    // (an existing one is removed first). Points into the instance.
    const char* GetTempDirectory(bool bNew);
    // Removes the working directory with everything in it.
    void ClearTempDirectory();

    // Stages a file that Zip copies into the working directory, below pszSubFolder ("\a\b").
    void AppendZipFile(const char* pszFilePath, const char* pszSubFolder);
    // Copies the staged files, then packs pszSourceFolder into a new archive pszZipFile.
    // False for a missing argument; a failure while packing raises CZipException*, and memory
    // that runs out outside zlib raises std::bad_alloc.
    bool Zip(const char* pszSourceFolder, const char* pszZipFile);
    // Unpacks pszZipFile into pszDestFolder, or into a fresh working directory when that is
    // null or empty. False when the archive could not be read to its end; std::bad_alloc may
    // leave it when memory runs out before the extraction starts.
    bool UnZip(const char* pszZipFile, const char* pszDestFolder);
    // Copies a file from the working directory (pszRelativePath "\a\b.txt", or else the file of
    // the target's name at its top level) to pszNewFileName. True when a file was copied.
    bool RestoreZipFile(const char* pszNewFileName, const char* pszRelativePath);

    // True when strPath names an existing entry that is not a folder.
    static bool IsFileExists(const std::string& strPath);
    // Copies the files lying directly in pszSourceFolder into the existing pszDestFolder,
    // overwriting same-named ones; subfolders are not copied. Always true.
    bool CopyFolder(const char* pszSourceFolder, const char* pszDestFolder);
    // Deletes a folder with everything below it; read-only files and their folders remain.
    void DeleteDirAndFile(const char* pszFolder);

private:
    CFolderPack();
    CFolderPack(const CFolderPack&);
    CFolderPack& operator=(const CFolderPack&);
    ~CFolderPack();

    char m_szTempDir[517];            // the working directory, or "" while there is none
    StagedFileList* m_pStagedFiles;   // the files staged for Zip, in the order given
    static CFolderPack* m_pInstance;
};

}  // namespace ZipInterface
