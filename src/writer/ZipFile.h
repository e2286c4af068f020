// ZipFile.h: the archive writer, which creates one ZIP archive and deflates entries into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BaseFile.h"
#include "foundation/Compression.h"
#include "foundation/FileTime.h"
#include "foundation/PendingFile.h"
#include "foundation/ZipFormat.h"
#include "foundation/ZUBaseFile.h"
#include "writer/LevelDeflater.h"

// What the caller tells the writer about an entry.
struct NewEntryInfo {
    Time64 tModified;
    uint32_t uDosDateTime;    // used unchanged when not 0; tModified is then not looked at
    uint32_t uInternalAttr;   // the low 16 bits are stored
    uint32_t uExternalAttr;   // stored whole, but for a Unix host's entry (see BeginEntry)
    uint32_t uUnixMode;       // a Unix host's entry's mode (type and permissions); 0: a default
    uint64_t uKnownSize;      // the data's size as known before it is written (a listing's); 0: small
};

// One node of the in-memory central directory. Every block but the last is full, and records
// never move once appended, so a record may straddle blocks.
struct CentralDirBlock {
    static const uint32_t DATA_BYTES = 4080;
    CentralDirBlock* pNext;
    uint32_t uFree;
    uint32_t uUsed;
    uint8_t* pData;                 // points at aData
    uint8_t aData[DATA_BYTES];
};

// Writes entries one after the other: the local header with zero CRC and sizes, the raw Deflate
// data (or the data itself, for a stored entry), then the real CRC and sizes over the zeros; a
// folder entry is its local header alone, complete as written. No data descriptors are written. ZIP64 records are written only where a value does not fit its 32-bit
// field: an entry whose uKnownSize is near 4 GiB or more carries both sizes in a ZIP64 block in
// both headers, one whose local header lies at 4 GiB or past carries its offset in one in the
// central header (the block first in the extra field, version needed 4.5 in both headers), and
// the ZIP64 end record and its locator come before the end record when the entry count, the
// central directory's size or its offset does not fit there. Any other archive is the 32-bit form. The central directory goes out at CloseArchive. Archive bytes pass
// through a write-behind buffer, so that many small entries cost few writes and a header still
// in the buffer gets its CRC and sizes without a seek; the bytes on disk are the same as with
// one write per record.
// The archive is written under a temporary name in its folder and takes its own name only when
// CloseArchive has written the end record: until then, and for good after any failure or a
// destruction without CloseArchive (which removes the temporary file), a file at the archive's
// path stays exactly as it was.
// Every failure is raised through ThrowZipError, naming the archive's path: an archive that
// cannot be created, a failed write, seek or final rename (ZE_ERRNO), a Deflate failure (its
// status), a call the format cannot hold or the writer refuses (ZE_BAD_CALL). After a raised
// failure only destruction is fit.
class CZipFile : public CZUBaseFile {
public:
    // Starts the archive in a new temporary file beside pszPath, or, when that is a link, beside
    // the end of its chain (GetReplaceTargetPathA). Raises ZE_ERRNO when it cannot, and before
    // anything is written when pszPath leads to a device, a pipe, a socket or a folder.
    explicit CZipFile(const char* pszPath);
    ~CZipFile() override;

    // Ends an open entry first, then writes the local header and starts a raw Deflate stream at
    // nLevel (1-9, -1 for zlib's default; see CLevelDeflater), or, for nMethod 0 or nLevel 0, a
    // stored entry, whose data is written as given (no level bits in its flags).
    // Refused with ZE_BAD_CALL and words that say which, before anything else happens (an open
    // entry stays open): a method other than 0 and 8, a level outside -1 to 9, a name, extra field or comment over 65535
    // bytes, an extra field counted with the ZIP64 block the entry needs. Only when it is the end
    // of the open entry that puts this one's header at 4 GiB is that last refusal made after it.
    // An empty or null name is stored as "-". Extra pointers may be null when their length is 0.
    // Names are stored as the bytes given. Where the platform's names are UTF-8, a name with a
    // byte of 0x80 or more that is valid UTF-8 is marked as such (general purpose bit 11, in both
    // headers), which tells readers that pszComment is UTF-8 too, and both headers' extra fields
    // end in an Info-ZIP Unicode Path block (0x7075) of the same name when it fits in 65535
    // bytes with the caller's. Any other name is left unmarked, for readers to take in their own
    // code page; where the platform's names are bytes, one with a byte of 0x80 or more that is no
    // UTF-8 is stored as Info-ZIP stores it on Unix, which every reader takes as the bytes they
    // are: version made by 3 (Unix) and info.uUnixMode in the high half of the external
    // attributes (0100644 for a file, 040755 for a folder when 0, less the write bits for a
    // read-only one), the DOS bits in the low half.
    void BeginEntry(const char* pszName, const NewEntryInfo& info, const void* pLocalExtra,
                    uint32_t uLocalExtraLen, const void* pCentralExtra, uint32_t uCentralExtraLen,
                    const char* pszComment, int nMethod, int nLevel);
    // Ends an open entry first, then writes a complete folder entry: stored, no data, CRC and
    // sizes 0, no level bits, the name marked as BeginEntry marks it. pszName is stored as given
    // and should end in '/'; FILE_ATTRIBUTE_DIRECTORY is added to the external attributes.
    // Refused with ZE_BAD_CALL before anything else happens: a null or empty name, a name over
    // 65535 bytes.
    void AddDirectoryEntry(const char* pszName, const NewEntryInfo& info);
    // Adds bytes to the open entry; ZE_BAD_CALL without one, or when either of its sizes would
    // reach 4 GiB in an entry begun with no ZIP64 block (its data outgrew its uKnownSize): its local
    // header has no room for them, and the archive is then only fit to be destroyed.
    void WriteEntryData(const void* pData, uint32_t uSize);
    // Completes the open entry; does nothing without one. A deflated entry keeps its Deflate data
    // here whatever its size (BeginEntry and CloseArchive end an open entry this way).
    void EndEntry();
    // Completes the open entry as EndEntry does and returns true, unless it is deflated and its
    // Deflate data came out no smaller than its data: the archive is then cut back to the entry's
    // local header (in the write-behind buffer when it is still there, else on disk), the header
    // is written again as a stored entry's, and false is returned with that entry open and empty.
    // The caller then writes the entry's data again from its start (WriteEntryData) and ends it
    // (EndEntry); its CRC-32 and sizes are those of what it writes the second time. Raises
    // ZE_ERRNO when the cut on disk fails.
    bool EndEntryOrStore();
    // The CRC-32 and sizes of the entry EndEntry completed last.
    uint32_t LastEntryCrc() const { return m_uCrc; }
    uint64_t LastEntrySize() const { return m_uEntryIn; }
    uint64_t LastEntryCompressedSize() const { return m_uEntryOut; }
    // Its method: ZIP_METHOD_DEFLATED or ZIP_METHOD_STORED.
    uint32_t LastEntryMethod() const { return m_uMethod; }
    // True for a name that BeginEntry and AddDirectoryEntry store as a Unix host's.
    static bool IsUnixHostName(const char* pszName);
    // Ends an open entry, writes the central directory and the end record, closes the file and
    // gives it the archive's name, replacing a file there. Does nothing once the file is closed.
    void CloseArchive(const char* pszComment);

    // The file the archive replaces when it is complete: its path, or the end of the link chain there.
    const std::string& TargetPath() const { return m_strTargetPath; }
    // Identity of the file being written while it is open; false when it is closed or cannot be told.
    bool GetArchiveIdentity(FileIdentity& identity) { return m_pending.File().GetIdentity(identity); }

private:
    static const uint32_t OUT_BUFFER_BYTES = 16384;
    static const uint32_t WRITE_BUFFER_BYTES = 262144;

    void OpenForWriting(const char* pszPath);
    // Builds the entry's central header but for its CRC and sizes (which stay 0), and writes its
    // local header, whose CRC and sizes are 0 too; adds the name's mark to uLevelFlags. The
    // lengths have been checked.
    // With bZip64Sizes both headers hold the sizes in a ZIP64 block, which EndEntry fills in.
    // Raises ZE_BAD_CALL when the central extra field with the ZIP64 block would pass 65535 bytes.
    void WriteHeaders(const char* pszName, uint32_t uName, const NewEntryInfo& info, uint32_t uLevelFlags,
                      uint32_t uMethod, bool bZip64Sizes, const void* pLocalExtra, uint32_t uLocalExtraLen,
                      const void* pCentralExtra, uint32_t uCentralExtraLen, const char* pszComment,
                      uint32_t uComment);
    void AppendCentralData(const void* pData, uint32_t uSize);
    uint64_t WriteCentralDir();
    // Appends at the end of the archive.
    void WriteArchive(const void* pData, uint32_t uSize);
    // Writes the compressed bytes waiting in the output buffer and empties it.
    void FlushOutput();
    // Passes the write-behind buffer to the file.
    void FlushWrites();
    // Puts bytes of the open entry's local header at an earlier offset: in the buffer when the
    // header is still there, else on disk.
    void PatchArchive(uint64_t uOffset, const uint8_t* pBytes, uint32_t uSize);
    // Ends the open entry's Deflate stream and writes what it still holds.
    void FinishDeflate();
    // Cuts the archive back to the open entry's local header and writes that again as stored.
    void RestartStored();
    // Drops the buffer, whose place on disk is no longer known, and raises ZE_ERRNO.
    [[noreturn]] void FailDisk();
    void FreeCentralDir();

    std::string m_strTargetPath;   // where the archive takes its name (see TargetPath)
    CFolderHandle m_folder;   // the archive's folder, in which the temporary file is made
    CPendingFile m_pending;   // declared after m_folder: it is removed while the folder is open
    CBaseFile& m_file;        // the pending file, where the archive's bytes go
    CentralDirBlock* m_pFirstBlock;
    CentralDirBlock* m_pLastBlock;
    bool m_bEntryOpen;
    // One Deflate state for the archive: made by the first entry (again for another level),
    // reset for each next one. Declared in the derived class, it ends before the base's list goes.
    CLevelDeflater m_deflater;
    uint64_t m_uLocalHeaderOffset;
    std::unique_ptr<uint8_t[]> m_pCentralRecord;
    uint32_t m_uCentralRecordSize;
    bool m_bZip64Sizes;             // the open entry's headers hold its sizes in ZIP64 blocks
    uint32_t m_uLocalZip64Sizes;    // where they go, from the local header's start
    uint32_t m_uCentralZip64Sizes;  // and from the central record's
    uint32_t m_uFlags;
    uint32_t m_uMethod;
    std::unique_ptr<uint8_t[]> m_pOutBuffer;
    uint32_t m_uDosDateTime;
    uint32_t m_uCrc;
    uint64_t m_uEntryCount;
    // Counted here: the engines keep no 64-bit totals.
    uint64_t m_uEntryIn;            // uncompressed bytes of the open entry
    uint64_t m_uEntryOut;           // compressed bytes of the open entry written so far
    uint64_t m_uArchiveEnd;         // length of the archive written so far, buffer included
    std::unique_ptr<uint8_t[]> m_pWriteBuffer;
    uint32_t m_uBuffered;           // bytes in m_pWriteBuffer, which belong at m_uArchiveEnd - m_uBuffered
    std::vector<uint8_t> m_vecHeader;   // scratch for the local header, reused per entry
};
