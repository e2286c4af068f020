// UnzipFile.h: the archive reader: end-record search, central-directory walk and entry data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/BaseFile.h"
#include "foundation/Compression.h"
#include "foundation/EntryInfo.h"
#include "foundation/ZUBaseFile.h"

// Read state of the one open entry. Owns its input buffer; the decompression states are the
// reader's, made once and reset per entry.
struct EntryReadState {
    // Inflate copies its output into its window at the end of every call, so small input pieces
    // (many calls per output buffer) cost as much again as the decompression's own copying.
    static constexpr uint32_t IN_BUFFER_BYTES = 65536;

    EntryReadState();
    ~EntryReadState();
    EntryReadState(const EntryReadState&) = delete;
    EntryReadState& operator=(const EntryReadState&) = delete;

    uint8_t* m_pInBuffer;          // bytes read from the archive, not yet consumed
    uint64_t m_uDataPos;           // archive-relative position of the next byte to read
    uint32_t m_uCrc;               // CRC-32 of everything delivered so far
    uint32_t m_uExpectedCrc;       // from the central directory
    uint64_t m_uCompressedLeft;    // not yet read from the archive
    uint64_t m_uUncompressedLeft;  // not yet delivered
    uint32_t m_uMethod;            // 0 stored, 8 deflated, or another MethodReadable accepts
    // Why the entry is not read here (encrypted, or a method this build does not read), in the
    // words a read raises; empty for an entry that is read.
    std::string m_strUnreadable;
    uint64_t m_uBytesBefore;       // the reader's m_uBytesBefore
    // Whether the data was seen to end at the declared size, and what was found: a Deflate stream
    // looked at past its end would not give the same answer twice.
    bool m_bEndChecked;
    bool m_bEndSound;
};

// Where an entry's central header lies: enough for another reader of the same archive to make it
// current without walking the headers before it.
struct EntryPlace {
    uint64_t uIndex;
    uint64_t uHeaderPos;   // archive-relative
};

// Reads one archive, of the 32-bit form or ZIP64. Every failure is raised as CZipException* through
// ThrowZipError; a reader exists only open (the constructor raises when the archive cannot be
// read). An archive of no entries opens; it has no current entry.
class CUnzipFile : public CZUBaseFile {
public:
    explicit CUnzipFile(const char* pszPath);
    ~CUnzipFile() override;

    // Makes entry 0 current and reads its header; false, with no entry current, for an archive of
    // no entries.
    bool GoToFirstEntry();
    // Moves to the next entry; false (nothing changed) after the last one.
    bool GoToNextEntry();
    // The current entry's place; valid only while an entry is current.
    EntryPlace CurrentEntryPlace() const { return EntryPlace{m_uEntryIndex, m_uEntryHeaderPos}; }
    // Makes current the entry at a place that a reader of the same archive gave (CurrentEntryPlace),
    // reading its central header as GoToNextEntry would; raises as that does, and ZE_BAD_CALL for a
    // place past the last entry.
    void GoToEntry(const EntryPlace& place);
    // The number of entries and the sum of their uncompressed sizes, from a walk of the central
    // directory's headers, which raises as GoToNextEntry would; entry 0 is current afterwards.
    void SumEntries(uint64_t& uCount, uint64_t& uBytes);
    // The archive's comment, the bytes as stored after the end record (cut at the file's end
    // when its length says more). One read of the file.
    std::string ReadComment();
    // Reads the current entry's central header into info and uLocalHeaderOffset, with the ZIP64
    // block's values where the header's fields say so; ZE_BAD_CALL when no entry is current. With pszName,
    // also copies the stored name, terminated; a name of uNameSize bytes or more, or one holding
    // a zero byte, is refused with ZE_BAD_ARCHIVE rather than cut short.
    void ReadEntryHeader(EntryInfo& info, uint64_t& uLocalHeaderOffset, char* pszName, uint32_t uNameSize);
    // The same with the stored name whole in strName, however long the format lets it be (up to
    // 65535 bytes), and, with pstrExtra, the central header's extra field. A name holding a zero
    // byte is refused with ZE_BAD_ARCHIVE: every call that takes it would see a shorter one.
    void ReadEntryHeader(EntryInfo& info, uint64_t& uLocalHeaderOffset, std::string& strName, std::string* pstrExtra);
    // Closes an open entry (with its CRC-32 check) and then the file; nothing when not open.
    void CloseArchive();

    // Checks the current entry's local header and prepares its data for reading. Refuses stored
    // entries whose two sizes differ ("sizes do not match"), data that lies outside the archive or
    // overlaps another entry or the central directory. An encrypted entry, or one of a method this
    // build does not read (MethodReadable), opens to be described: its first read raises
    // ZE_UNSUPPORTED with the reason in words, and closing it judges nothing. A data descriptor
    // (flag bit 3) is never read: the central directory's CRC and sizes rule, so its form (signed
    // or not, 32- or 64-bit) does not matter.
    void OpenCurrentEntry();
    // Up to uCapacity bytes of the open entry into pBuffer, which holds that many (at most
    // INT32_MAX are delivered at once); fewer only at the entry's end, 0 once it is all delivered.
    // 0 for a null buffer. The call that reaches the declared size (for an empty entry, any call
    // with room) also checks that the data ends there: the compressed stream must end, using all of the
    // compressed size and giving no byte more, or ZE_BAD_ARCHIVE ("bad compressed data") is
    // raised, by this call and every later one. A stream that ends early raises the same; one whose
    // input runs out before the declared size, ZS_BUF_ERROR.
    int32_t ReadCurrentEntry(void* pBuffer, uint32_t uCapacity);
    // When the whole entry was delivered (an empty one always is), checks that its data ended
    // there, as ReadCurrentEntry does, and compares the CRC-32; then releases the read state. A
    // caller that writes the entry out reads until ReadCurrentEntry returns 0 and then calls this,
    // keeping what it wrote only when both returned: no other call sees the whole verdict.
    void CloseCurrentEntry();

private:
    void OpenArchive(const char* pszPath);
    uint64_t LocateEndRecord();
    // Reads the ZIP64 end record that the locator before the end record at uEndPos names, checks
    // it against the locator and the end record's own fields, and takes its counts, size and
    // offset; pTail holds the uTailBytes of the file before the end record. Returns the record's
    // file position, where the central directory ends.
    uint64_t ReadZip64End(uint64_t uEndPos, const uint8_t* pTail, uint32_t uTailBytes, const uint8_t* pRecord);
    // Replaces the values of info and uLocalHeaderOffset whose fields are at their largest with
    // those of the ZIP64 block in the uLength bytes of the extra field at pExtra, in the block's
    // order; raises ZE_BAD_ARCHIVE when the block is shorter than they need.
    void ApplyZip64Block(const uint8_t* pExtra, uint32_t uLength, EntryInfo& info, uint64_t& uLocalHeaderOffset);
    // Reads uCount bytes at file position uPos, raising ZE_BAD_ARCHIVE when fewer arrive.
    void ReadExactly(uint64_t uPos, void* pBuffer, uint32_t uCount);
    // The same through a window of the file kept in memory, for the central directory's headers.
    void ReadThroughWindow(uint64_t uPos, void* pBuffer, uint32_t uCount);
    // uCount bytes at uPos in that window, valid until its next use.
    const uint8_t* WindowBytes(uint64_t uPos, uint32_t uCount);
    // uCount bytes at file position uPos from a read-ahead over the entries' area, reloaded there
    // when they are not all in it: small entries then cost one read for header and data together,
    // and neighbours none. Raises ZE_BAD_ARCHIVE when fewer than uCount bytes arrive.
    const uint8_t* ReadAhead(uint64_t uPos, uint32_t uCount);
    // bWithTime false leaves tModified 0: the walk's own copy of a header never needs the time,
    // and the conversion consults the time-zone database each time.
    void ReadHeader(EntryInfo& info, uint64_t& uLocalHeaderOffset, char* pszName, uint32_t uNameSize, bool bWithTime);
    // Checks the current entry's local header against its central one; the sum of the local
    // name and extra lengths.
    uint32_t CheckLocalHeader();
    // Records [uStart, uEnd) as the current entry's bytes; raises when they overlap another's.
    void ClaimRange(uint64_t uStart, uint64_t uEnd);
    void Refill(EntryReadState& state);
    // Raises ZE_BAD_ARCHIVE unless the open entry's data ends where its sizes say; called once
    // the declared size is delivered.
    void CheckDataEnd(EntryReadState& state);
    // Feeds the stream past the declared size: true when it reports its end without giving
    // another byte and has used exactly the compressed size.
    bool StreamEndsHere(EntryReadState& state);
    // One call of the open entry's decoder (Inflate, or the method's) on the inflater's cursor.
    int DecodeStep(EntryReadState& state);
    void ReleaseEntryState();

    CBaseFile m_file;
    // The Inflate state, made by the first deflated entry and reset for each next one; its cursor
    // serves stored copies too. Declared in the derived class, it ends before the base's list goes.
    CInflater m_inflater;
    // The other methods' states, made by their first entry and reset for each next one.
    CMethodDecoder m_decoder;
    uint64_t m_uEntryCount;
    uint64_t m_uBytesBefore;
    uint64_t m_uEntryIndex;
    uint64_t m_uEntryHeaderPos;     // archive-relative, as all the offsets below
    uint64_t m_uCentralDirSize;
    uint64_t m_uCentralDirOffset;
    EntryInfo m_entryInfo;
    uint64_t m_uLocalHeaderOffset;
    uint64_t m_uEndRecordPos;       // file position
    uint32_t m_uCommentLength;      // as the end record gives it
    EntryReadState* m_pEntryState;
    uint64_t m_uFileLength;
    std::vector<uint8_t> m_vecWindow;   // bytes of the file from m_uWindowStart on
    uint64_t m_uWindowStart;
    // Holds only bytes that arrived from the file; an open entry's stream may point into it, so
    // it is reloaded only while that stream has no input left.
    std::vector<uint8_t> m_vecReadAhead;   // bytes of the file from m_uReadAheadStart on
    uint64_t m_uReadAheadStart;
    // Archive-relative byte ranges [first, second.first) taken by the entries opened so far, keyed
    // by their start, with the central-header position of their owner: entries that share bytes
    // would let a small archive unpack into an unbounded amount of data.
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> m_mapClaimedRanges;
    bool m_bEntryEncrypted;   // the current entry's local or central header says encrypted
};
