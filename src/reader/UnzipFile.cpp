// UnzipFile.cpp: the archive reader: end-record search, central-directory walk and entry data.
#include "reader/UnzipFile.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/FileTime.h"
#include "foundation/ZipFormat.h"

namespace {

// How far from the end the end record is looked for: its 22 bytes and the longest comment.
const uint32_t END_SEARCH_BYTES = END_RECORD_BYTES + 65535;
const uint32_t SEARCH_WINDOW_BYTES = 1028;
const uint32_t SEARCH_STEP_BYTES = 1024;
const uint32_t SIGNATURE_BYTES = 4;
const uint32_t HEADER_WINDOW_BYTES = 65536;
const uint32_t READ_AHEAD_BYTES = 65536;
// What OpenArchive reads at the end record: the ZIP64 end record and locator that precede it when
// the former has no extensible data, which is the form every writer makes.
const uint32_t TAIL_BEFORE_END_BYTES = ZIP64_END_BYTES + ZIP64_LOCATOR_BYTES;

// The data of the ZIP64 block in the uLength bytes of an extra field, its size in uSize; null when
// there is none. A block that claims more than the field holds is cut at the field's end, so
// that a value it lacks is refused as missing.
const uint8_t* FindZip64Block(const uint8_t* pExtra, uint32_t uLength, uint32_t& uSize) {
    uint32_t uPos = 0;
    while (uLength - uPos >= EXTRA_BLOCK_HEADER_BYTES) {
        const uint32_t uId = Get16(pExtra + uPos);
        const uint32_t uBlock = Get16(pExtra + uPos + 2);
        uPos += EXTRA_BLOCK_HEADER_BYTES;
        if (uId == ZIP64_EXTRA_ID) {
            uSize = std::min(uBlock, uLength - uPos);
            return pExtra + uPos;
        }
        if (uBlock > uLength - uPos) break;
        uPos += uBlock;
    }
    uSize = 0;
    return nullptr;
}

// A field of the ZIP64 end record must agree with the end record's own one unless that is at its
// largest: two answers to one question leave no way to know which one the writer meant.
bool Agrees(uint64_t uShort, uint64_t uLong, uint64_t uLargest) { return uShort == uLargest || uShort == uLong; }

}  // namespace

EntryReadState::EntryReadState()
    : m_pInBuffer(new uint8_t[IN_BUFFER_BYTES]),
      m_uDataPos(0),
      m_uCrc(0),
      m_uExpectedCrc(0),
      m_uCompressedLeft(0),
      m_uUncompressedLeft(0),
      m_uMethod(0),
      m_uBytesBefore(0),
      m_bEndChecked(false),
      m_bEndSound(false) {}

EntryReadState::~EntryReadState() { delete[] m_pInBuffer; }

CUnzipFile::CUnzipFile(const char* pszPath)
    : m_inflater(),
      m_decoder(),
      m_uEntryCount(0),
      m_uBytesBefore(0),
      m_uEntryIndex(0),
      m_uEntryHeaderPos(0),
      m_uCentralDirSize(0),
      m_uCentralDirOffset(0),
      m_entryInfo(),
      m_uLocalHeaderOffset(0),
      m_uEndRecordPos(0),
      m_uCommentLength(0),
      m_pEntryState(nullptr),
      m_uFileLength(0),
      m_vecWindow(),
      m_uWindowStart(0),
      m_vecReadAhead(),
      m_uReadAheadStart(0),
      m_bEntryEncrypted(false) {
    m_bWriter = false;
    m_pArchiveFile = &m_file;
    m_entryInfo.tModified = 0;
    OpenArchive(pszPath ? pszPath : "");
}

CUnzipFile::~CUnzipFile() {
    // The inflater gives its blocks back when it goes; the base releases any still tracked.
    ReleaseEntryState();
    m_file.Close();
}

void CUnzipFile::ReleaseEntryState() {
    delete m_pEntryState;
    m_pEntryState = nullptr;
}

void CUnzipFile::ReadExactly(uint64_t uPos, void* pBuffer, uint32_t uCount) {
    if (uPos > m_uFileLength || uCount > m_uFileLength - uPos) ThrowZipError(ZE_BAD_ARCHIVE);
    m_file.Seek(static_cast<int64_t>(uPos), FILE_BEGIN);
    uint8_t* pBytes = static_cast<uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    while (uDone < uCount) {
        uint32_t uRead = m_file.Read(pBytes + uDone, uCount - uDone);
        if (uRead == 0) ThrowZipError(ZE_BAD_ARCHIVE);
        uDone += uRead;
    }
}

void CUnzipFile::ReadThroughWindow(uint64_t uPos, void* pBuffer, uint32_t uCount) {
    std::memcpy(pBuffer, WindowBytes(uPos, uCount), uCount);
}

const uint8_t* CUnzipFile::WindowBytes(uint64_t uPos, uint32_t uCount) {
    if (uPos < m_uWindowStart || uPos - m_uWindowStart > m_vecWindow.size() ||
        uCount > m_vecWindow.size() - (uPos - m_uWindowStart)) {
        if (uPos > m_uFileLength || uCount > m_uFileLength - uPos) ThrowZipError(ZE_BAD_ARCHIVE);
        const uint64_t uLength = std::min<uint64_t>(std::max(HEADER_WINDOW_BYTES, uCount), m_uFileLength - uPos);
        // Emptied first: a failed read must not leave unread bytes to serve the next call.
        m_vecWindow.clear();
        std::vector<uint8_t> vecBytes(static_cast<size_t>(uLength));
        ReadExactly(uPos, vecBytes.data(), static_cast<uint32_t>(uLength));
        m_vecWindow.swap(vecBytes);
        m_uWindowStart = uPos;
    }
    return m_vecWindow.data() + (uPos - m_uWindowStart);
}

const uint8_t* CUnzipFile::ReadAhead(uint64_t uPos, uint32_t uCount) {
    if (uPos < m_uReadAheadStart || uPos + uCount > m_uReadAheadStart + m_vecReadAhead.size()) {
        if (uPos > m_uFileLength || uCount > m_uFileLength - uPos) ThrowZipError(ZE_BAD_ARCHIVE);
        const uint32_t uWanted =
            static_cast<uint32_t>(std::min<uint64_t>(std::max(READ_AHEAD_BYTES, uCount), m_uFileLength - uPos));
        m_vecReadAhead.resize(uWanted);
        m_uReadAheadStart = uPos;
        m_file.Seek(static_cast<int64_t>(uPos), FILE_BEGIN);
        uint32_t uDone = 0;
        while (uDone < uWanted) {
            const uint32_t uRead = m_file.Read(m_vecReadAhead.data() + uDone, uWanted - uDone);
            if (uRead == 0) break;
            uDone += uRead;
        }
        // Keeps what arrived: an unreadable byte past the bytes asked for fails only the entry
        // that needs it, as when each piece is read on its own.
        m_vecReadAhead.resize(uDone);
        if (uDone < uCount) ThrowZipError(ZE_BAD_ARCHIVE);
    }
    return m_vecReadAhead.data() + (uPos - m_uReadAheadStart);
}

void CUnzipFile::OpenArchive(const char* pszPath) {
    // Named here, since no open file names it; the raise records the system's reason.
    if (!m_file.Open(pszPath, BF_ACCESS_READ | BF_SHARE_READ)) RaiseZipError(false, ZE_ERRNO, pszPath);

    const uint64_t uEndPos = LocateEndRecord();
    // One read for the end record and what may precede it of ZIP64.
    uint8_t aTail[TAIL_BEFORE_END_BYTES + END_RECORD_BYTES];
    const uint32_t uTailBytes = static_cast<uint32_t>(std::min<uint64_t>(uEndPos, TAIL_BEFORE_END_BYTES));
    ReadExactly(uEndPos - uTailBytes, aTail, uTailBytes + END_RECORD_BYTES);
    const uint8_t* record = aTail + uTailBytes;
    m_uEndRecordPos = uEndPos;
    m_uCommentLength = Get16(record + END_OFFSET_COMMENT_LENGTH);
    m_uEntryCount = Get16(record + END_OFFSET_DISK_ENTRIES);
    {
        // A later disk of a split archive holding the central directory, or part of it, from this
        // disk or an earlier one; other numbers are merely inconsistent, and judged below.
        const uint32_t uThisDisk = Get16(record + END_OFFSET_DISK);
        const uint32_t uCentralDirDisk = Get16(record + END_OFFSET_CENTRAL_DISK);
        if ((uThisDisk != 0 || uCentralDirDisk != 0) && uThisDisk != ZIP64_FIELD_MAX_16 &&
            uCentralDirDisk <= uThisDisk && m_uEntryCount <= Get16(record + END_OFFSET_TOTAL_ENTRIES))
            ThrowZipError(ZE_UNSUPPORTED, "is split across several files, which FolderPack does not read");
    }
    m_uCentralDirSize = Get32(record + END_OFFSET_CENTRAL_SIZE);
    m_uCentralDirOffset = Get32(record + END_OFFSET_CENTRAL_OFFSET);
    // The central directory ends where the record after it begins.
    uint64_t uDirEnd = uEndPos;
    if (uTailBytes >= ZIP64_LOCATOR_BYTES && Get32(record - ZIP64_LOCATOR_BYTES) == ZIP64_LOCATOR_SIGNATURE) {
        uDirEnd = ReadZip64End(uEndPos, aTail, uTailBytes, record);
    } else if (Get16(record + END_OFFSET_TOTAL_ENTRIES) != m_uEntryCount || Get16(record + END_OFFSET_CENTRAL_DISK) != 0 ||
               Get16(record + END_OFFSET_DISK) != 0) {
        ThrowZipError(ZE_BAD_ARCHIVE);
    }
    // Compared without a sum: a wrapped one would pass the check and shift every offset.
    if (m_uCentralDirSize > uDirEnd || m_uCentralDirOffset > uDirEnd - m_uCentralDirSize) ThrowZipError(ZE_BAD_ARCHIVE);
    m_uBytesBefore = uDirEnd - m_uCentralDirSize - m_uCentralDirOffset;
    GoToFirstEntry();
}

uint64_t CUnzipFile::ReadZip64End(uint64_t uEndPos, const uint8_t* pTail, uint32_t uTailBytes, const uint8_t* pRecord) {
    const uint8_t* pLocator = pRecord - ZIP64_LOCATOR_BYTES;
    const uint64_t uLocatorPos = uEndPos - ZIP64_LOCATOR_BYTES;
    if (Get32(pLocator + ZIP64_LOCATOR_OFFSET_DISK) != 0 || Get32(pLocator + ZIP64_LOCATOR_OFFSET_DISK_COUNT) > 1)
        ThrowZipError(ZE_BAD_ARCHIVE);
    const uint64_t uRecorded = Get64(pLocator + ZIP64_LOCATOR_OFFSET_END);
    // Right before the locator, where every writer puts it (and the one place to find it in an
    // archive behind other data); elsewhere only at the offset the locator gives, never past it.
    uint8_t aRecord[ZIP64_END_BYTES];
    const uint8_t* pEnd = nullptr;
    uint64_t uPos = 0;
    if (uTailBytes == TAIL_BEFORE_END_BYTES && Get32(pTail) == ZIP64_END_SIGNATURE) {
        pEnd = pTail;
        uPos = uLocatorPos - ZIP64_END_BYTES;
    } else {
        if (uRecorded > uLocatorPos || uLocatorPos - uRecorded < ZIP64_END_BYTES) ThrowZipError(ZE_BAD_ARCHIVE);
        ReadExactly(uRecorded, aRecord, ZIP64_END_BYTES);
        pEnd = aRecord;
        uPos = uRecorded;
    }
    if (Get32(pEnd) != ZIP64_END_SIGNATURE) ThrowZipError(ZE_BAD_ARCHIVE);
    // The record runs up to the locator: nothing unaccounted for lies between them.
    if (Get64(pEnd + ZIP64_END_OFFSET_SIZE) != uLocatorPos - uPos - ZIP64_END_LEADING_BYTES) ThrowZipError(ZE_BAD_ARCHIVE);
    const uint64_t uDiskEntries = Get64(pEnd + ZIP64_END_OFFSET_DISK_ENTRIES);
    const uint64_t uTotalEntries = Get64(pEnd + ZIP64_END_OFFSET_TOTAL_ENTRIES);
    const uint64_t uSize = Get64(pEnd + ZIP64_END_OFFSET_CENTRAL_SIZE);
    const uint64_t uOffset = Get64(pEnd + ZIP64_END_OFFSET_CENTRAL_OFFSET);
    if (Get32(pEnd + ZIP64_END_OFFSET_DISK) != 0 || Get32(pEnd + ZIP64_END_OFFSET_CENTRAL_DISK) != 0 ||
        uDiskEntries != uTotalEntries)
        ThrowZipError(ZE_BAD_ARCHIVE);
    if (!Agrees(Get16(pRecord + END_OFFSET_DISK), 0, ZIP64_FIELD_MAX_16) ||
        !Agrees(Get16(pRecord + END_OFFSET_CENTRAL_DISK), 0, ZIP64_FIELD_MAX_16) ||
        !Agrees(Get16(pRecord + END_OFFSET_DISK_ENTRIES), uTotalEntries, ZIP64_FIELD_MAX_16) ||
        !Agrees(Get16(pRecord + END_OFFSET_TOTAL_ENTRIES), uTotalEntries, ZIP64_FIELD_MAX_16) ||
        !Agrees(m_uCentralDirSize, uSize, ZIP64_FIELD_MAX_32) || !Agrees(m_uCentralDirOffset, uOffset, ZIP64_FIELD_MAX_32))
        ThrowZipError(ZE_BAD_ARCHIVE);
    // In the archive's own offsets the record follows the central directory, as it does in the
    // file: a locator that names another place leaves two answers for where the archive starts.
    if (uSize > uPos || uOffset > uPos - uSize || uRecorded != uOffset + uSize) ThrowZipError(ZE_BAD_ARCHIVE);
    m_uEntryCount = uTotalEntries;
    m_uCentralDirSize = uSize;
    m_uCentralDirOffset = uOffset;
    return uPos;
}

std::string CUnzipFile::ReadComment() {
    const uint64_t uStart = m_uEndRecordPos + END_RECORD_BYTES;
    const uint32_t uLength = static_cast<uint32_t>(std::min<uint64_t>(m_uCommentLength, m_uFileLength - uStart));
    std::string strComment(uLength, '\0');
    if (uLength > 0) ReadExactly(uStart, &strComment[0], uLength);
    return strComment;
}

uint64_t CUnzipFile::LocateEndRecord() {
    m_uFileLength = m_file.GetLength();
    const uint64_t uLength = m_uFileLength;
    const uint64_t uLimit = std::min<uint64_t>(uLength, END_SEARCH_BYTES);
    std::vector<uint8_t> vecWindow(SEARCH_WINDOW_BYTES);
    uint64_t uCovered = SIGNATURE_BYTES;
    uint64_t uFound = 0;
    bool bFound = false;
    while (uCovered < uLimit && !bFound) {
        uCovered = std::min<uint64_t>(uCovered + SEARCH_STEP_BYTES, uLimit);
        const uint64_t uStart = uLength - uCovered;
        const uint32_t uBytes = static_cast<uint32_t>(std::min<uint64_t>(SEARCH_WINDOW_BYTES, uLength - uStart));
        ReadExactly(uStart, vecWindow.data(), uBytes);
        for (uint32_t i = uBytes - SIGNATURE_BYTES + 1; i-- > 0;) {
            if (Get32(&vecWindow[i]) == END_RECORD_SIGNATURE) {
                uFound = uStart + i;
                bFound = true;
                break;
            }
        }
    }
    if (!bFound) {
        // An archive cut short has lost its end record, but it still starts as one.
        uint8_t aStart[SIGNATURE_BYTES];
        if (uLength >= SIGNATURE_BYTES) {
            ReadExactly(0, aStart, SIGNATURE_BYTES);
            if (Get32(aStart) == LOCAL_HEADER_SIGNATURE) ThrowZipError(ZE_BAD_ARCHIVE);
        }
        ThrowZipError(ZE_NOT_ARCHIVE);
    }
    return uFound;
}

bool CUnzipFile::GoToFirstEntry() {
    m_uEntryIndex = 0;
    m_uEntryHeaderPos = m_uCentralDirOffset;
    if (m_uEntryCount == 0) return false;
    ReadHeader(m_entryInfo, m_uLocalHeaderOffset, nullptr, 0, false);
    return true;
}

bool CUnzipFile::GoToNextEntry() {
    if (m_uEntryIndex + 1 >= m_uEntryCount) return false;
    // The header read before lies inside the central directory, so this does not wrap.
    m_uEntryHeaderPos += CENTRAL_HEADER_BYTES + m_entryInfo.uNameLength + m_entryInfo.uExtraLength +
                         m_entryInfo.uCommentLength;
    ++m_uEntryIndex;
    ReadHeader(m_entryInfo, m_uLocalHeaderOffset, nullptr, 0, false);
    return true;
}

void CUnzipFile::GoToEntry(const EntryPlace& place) {
    // A header position outside the central directory would read records that are no header.
    if (place.uIndex >= m_uEntryCount || place.uHeaderPos < m_uCentralDirOffset ||
        place.uHeaderPos - m_uCentralDirOffset >= m_uCentralDirSize)
        ThrowZipError(ZE_BAD_CALL);
    m_uEntryIndex = place.uIndex;
    m_uEntryHeaderPos = place.uHeaderPos;
    ReadHeader(m_entryInfo, m_uLocalHeaderOffset, nullptr, 0, false);
}

void CUnzipFile::SumEntries(uint64_t& uCount, uint64_t& uBytes) {
    uBytes = 0;
    for (bool bMore = GoToFirstEntry(); bMore; bMore = GoToNextEntry()) uBytes += m_entryInfo.uUncompressedSize;
    uCount = m_uEntryCount;
    GoToFirstEntry();
}

void CUnzipFile::ReadEntryHeader(EntryInfo& info, uint64_t& uLocalHeaderOffset, char* pszName, uint32_t uNameSize) {
    ReadHeader(info, uLocalHeaderOffset, pszName, uNameSize, true);
}

void CUnzipFile::ReadEntryHeader(EntryInfo& info, uint64_t& uLocalHeaderOffset, std::string& strName,
                                 std::string* pstrExtra) {
    ReadHeader(info, uLocalHeaderOffset, nullptr, 0, true);
    const uint64_t uNamePos = m_uEntryHeaderPos + m_uBytesBefore + CENTRAL_HEADER_BYTES;
    strName.assign(info.uNameLength, '\0');
    if (info.uNameLength > 0) ReadThroughWindow(uNamePos, &strName[0], info.uNameLength);
    if (strName.find('\0') != std::string::npos) ThrowZipError(ZE_BAD_ARCHIVE);
    if (!pstrExtra) return;
    pstrExtra->resize(info.uExtraLength);
    if (info.uExtraLength > 0) ReadThroughWindow(uNamePos + info.uNameLength, &(*pstrExtra)[0], info.uExtraLength);
}

void CUnzipFile::ReadHeader(EntryInfo& info, uint64_t& uLocalHeaderOffset, char* pszName, uint32_t uNameSize,
                            bool bWithTime) {
    if (m_uEntryIndex >= m_uEntryCount) ThrowZipError(ZE_BAD_CALL);
    const uint64_t uPos = m_uEntryHeaderPos + m_uBytesBefore;
    uint8_t header[CENTRAL_HEADER_BYTES];
    ReadThroughWindow(uPos, header, CENTRAL_HEADER_BYTES);
    if (Get32(header) != CENTRAL_HEADER_SIGNATURE) ThrowZipError(ZE_BAD_ARCHIVE);
    info.uVersionMadeBy = Get16(header + CENTRAL_OFFSET_VERSION_MADE_BY);
    info.uVersionNeeded = Get16(header + CENTRAL_OFFSET_VERSION_NEEDED);
    info.uFlags = Get16(header + CENTRAL_OFFSET_FLAGS);
    info.uMethod = Get16(header + CENTRAL_OFFSET_METHOD);
    info.uDosDateTime = Get32(header + CENTRAL_OFFSET_DOS_DATE_TIME);
    info.tModified = bWithTime ? DosDateTimeToTime(static_cast<uint16_t>(info.uDosDateTime >> 16),
                                                   static_cast<uint16_t>(info.uDosDateTime & 0xFFFF))
                               : 0;
    info.uCrc = Get32(header + CENTRAL_OFFSET_CRC);
    info.uCompressedSize = Get32(header + CENTRAL_OFFSET_COMPRESSED_SIZE);
    info.uUncompressedSize = Get32(header + CENTRAL_OFFSET_UNCOMPRESSED_SIZE);
    info.uNameLength = Get16(header + CENTRAL_OFFSET_NAME_LENGTH);
    info.uExtraLength = Get16(header + CENTRAL_OFFSET_EXTRA_LENGTH);
    info.uCommentLength = Get16(header + CENTRAL_OFFSET_COMMENT_LENGTH);
    info.uDiskNumberStart = Get16(header + CENTRAL_OFFSET_DISK_START);
    info.uInternalAttr = Get16(header + CENTRAL_OFFSET_INTERNAL_ATTR);
    info.uExternalAttr = Get32(header + CENTRAL_OFFSET_EXTERNAL_ATTR);
    uLocalHeaderOffset = Get32(header + CENTRAL_OFFSET_LOCAL_HEADER);
    // Inside the central directory: a count that lies runs out of it here, and the next
    // header's position cannot wrap.
    const uint64_t uVariable = static_cast<uint64_t>(info.uNameLength) + info.uExtraLength + info.uCommentLength;
    if (m_uCentralDirOffset + m_uCentralDirSize - m_uEntryHeaderPos < CENTRAL_HEADER_BYTES + uVariable)
        ThrowZipError(ZE_BAD_ARCHIVE);
    // Only an entry that has ZIP64 values looks into its extra field.
    if (info.uUncompressedSize == ZIP64_FIELD_MAX_32 || info.uCompressedSize == ZIP64_FIELD_MAX_32 ||
        uLocalHeaderOffset == ZIP64_FIELD_MAX_32 || info.uDiskNumberStart == ZIP64_FIELD_MAX_16)
        ApplyZip64Block(WindowBytes(uPos + CENTRAL_HEADER_BYTES + info.uNameLength, info.uExtraLength),
                        info.uExtraLength, info, uLocalHeaderOffset);

    if (!pszName) return;
    // Never a shortened name: a file written under a cut name would land somewhere else.
    if (info.uNameLength >= uNameSize) ThrowZipError(ZE_BAD_ARCHIVE);
    if (info.uNameLength > 0) ReadThroughWindow(uPos + CENTRAL_HEADER_BYTES, pszName, info.uNameLength);
    pszName[info.uNameLength] = '\0';
    if (std::memchr(pszName, 0, info.uNameLength)) ThrowZipError(ZE_BAD_ARCHIVE);
}

void CUnzipFile::ApplyZip64Block(const uint8_t* pExtra, uint32_t uLength, EntryInfo& info,
                                 uint64_t& uLocalHeaderOffset) {
    uint32_t uSize = 0;
    const uint8_t* pBlock = FindZip64Block(pExtra, uLength, uSize);
    // Without a block the fields mean what they say, as a 32-bit writer meant them.
    if (!pBlock) return;
    uint32_t uUsed = 0;
    auto take = [&](uint64_t& uValue, uint32_t uBytes) {
        if (uSize - uUsed < uBytes) ThrowZipError(ZE_BAD_ARCHIVE);
        uValue = uBytes == 8 ? Get64(pBlock + uUsed) : Get32(pBlock + uUsed);
        uUsed += uBytes;
    };
    if (info.uUncompressedSize == ZIP64_FIELD_MAX_32) take(info.uUncompressedSize, 8);
    if (info.uCompressedSize == ZIP64_FIELD_MAX_32) take(info.uCompressedSize, 8);
    if (uLocalHeaderOffset == ZIP64_FIELD_MAX_32) take(uLocalHeaderOffset, 8);
    if (info.uDiskNumberStart == ZIP64_FIELD_MAX_16) {
        uint64_t uDisk = 0;
        take(uDisk, 4);
        info.uDiskNumberStart = static_cast<uint32_t>(uDisk);
    }
}

void CUnzipFile::CloseArchive() {
    if (!m_file.IsOpen()) return;
    if (m_pEntryState) CloseCurrentEntry();
    m_file.Close();
}

uint32_t CUnzipFile::CheckLocalHeader() {
    const EntryInfo& info = m_entryInfo;
    // Before the central directory, so that no sum below can wrap.
    if (m_uLocalHeaderOffset >= m_uCentralDirOffset) ThrowZipError(ZE_BAD_ARCHIVE);
    const uint64_t uPos = m_uLocalHeaderOffset + m_uBytesBefore;
    const uint8_t* header = ReadAhead(uPos, LOCAL_HEADER_BYTES);
    if (Get32(header) != LOCAL_HEADER_SIGNATURE) ThrowZipError(ZE_BAD_ARCHIVE);
    const uint32_t uFlags = Get16(header + LOCAL_OFFSET_FLAGS);
    if (Get16(header + LOCAL_OFFSET_METHOD) != info.uMethod) ThrowZipError(ZE_BAD_ARCHIVE);
    const uint32_t uNameLength = Get16(header + LOCAL_OFFSET_NAME_LENGTH);
    if (uNameLength != info.uNameLength) ThrowZipError(ZE_BAD_ARCHIVE);
    // Encrypted bytes written out as data would pass for a damaged file: such an entry is listed, never read.
    m_bEntryEncrypted = ((uFlags | info.uFlags) & ZIP_FLAG_ENCRYPTED) != 0;
    const uint32_t uExtraLength = Get16(header + LOCAL_OFFSET_EXTRA_LENGTH);
    // With a data descriptor the local fields may be zero (or ZIP64's marks over zeros); the
    // central directory's values rule.
    if (!(uFlags & ZIP_FLAG_DATA_DESCRIPTOR)) {
        uint64_t uCompressed = Get32(header + LOCAL_OFFSET_COMPRESSED_SIZE);
        uint64_t uUncompressed = Get32(header + LOCAL_OFFSET_UNCOMPRESSED_SIZE);
        if (Get32(header + LOCAL_OFFSET_CRC) != info.uCrc) ThrowZipError(ZE_BAD_ARCHIVE);
        if (uCompressed == ZIP64_FIELD_MAX_32 || uUncompressed == ZIP64_FIELD_MAX_32) {
            // The header's bytes may go with this read; what is needed of them is taken above.
            const uint8_t* pExtra = ReadAhead(uPos + LOCAL_HEADER_BYTES + uNameLength, uExtraLength);
            uint32_t uSize = 0;
            const uint8_t* pBlock = FindZip64Block(pExtra, uExtraLength, uSize);
            if (pBlock) {
                if (uSize < ZIP64_EXTRA_LOCAL_BYTES) ThrowZipError(ZE_BAD_ARCHIVE);
                if (uUncompressed == ZIP64_FIELD_MAX_32) uUncompressed = Get64(pBlock);
                if (uCompressed == ZIP64_FIELD_MAX_32) uCompressed = Get64(pBlock + 8);
            }
        }
        if (uCompressed != info.uCompressedSize || uUncompressed != info.uUncompressedSize) ThrowZipError(ZE_BAD_ARCHIVE);
    }
    return uNameLength + uExtraLength;
}

void CUnzipFile::ClaimRange(uint64_t uStart, uint64_t uEnd) {
    auto it = m_mapClaimedRanges.upper_bound(uStart);
    if (it != m_mapClaimedRanges.begin()) {
        auto itBefore = std::prev(it);
        if (itBefore->first == uStart && itBefore->second.second == m_uEntryHeaderPos) return;   // reopened
        if (itBefore->second.first > uStart) ThrowZipError(ZE_BAD_ARCHIVE);
    }
    if (it != m_mapClaimedRanges.end() && it->first < uEnd) ThrowZipError(ZE_BAD_ARCHIVE);
    m_mapClaimedRanges.emplace(uStart, std::make_pair(uEnd, m_uEntryHeaderPos));
}

void CUnzipFile::OpenCurrentEntry() {
    if (m_pEntryState) CloseCurrentEntry();
    if (m_uEntryIndex >= m_uEntryCount) ThrowZipError(ZE_BAD_CALL);
    const uint32_t uHeaderRest = CheckLocalHeader();
    const EntryInfo& info = m_entryInfo;
    // A stored copy is its data: fewer bytes cannot give the size, and more would be cut off
    // unseen (every peer refuses both). An encrypted one carries its encryption header besides.
    if (info.uMethod == ZIP_METHOD_STORED && !m_bEntryEncrypted && info.uCompressedSize != info.uUncompressedSize)
        ThrowZipError(ZE_BAD_ARCHIVE, "sizes do not match");
    // The data must end before the central directory: past it lie only records, and a size that
    // reaches beyond would be read as entry data. Compared without a sum, which a ZIP64 size
    // could wrap. A data descriptor after the data is left out of the claim: it is never read,
    // so bytes it shares with another entry give nothing twice, and a header is never inside
    // another's claim, since each claim starts at its header.
    const uint64_t uDataPos = m_uLocalHeaderOffset + LOCAL_HEADER_BYTES + uHeaderRest;
    if (uDataPos > m_uCentralDirOffset || info.uCompressedSize > m_uCentralDirOffset - uDataPos)
        ThrowZipError(ZE_BAD_ARCHIVE);
    const uint64_t uDataEnd = uDataPos + info.uCompressedSize;
    ClaimRange(m_uLocalHeaderOffset, uDataEnd);

    m_pEntryState = new EntryReadState();
    EntryReadState& state = *m_pEntryState;
    state.m_uExpectedCrc = info.uCrc;
    state.m_uMethod = info.uMethod;
    state.m_uBytesBefore = m_uBytesBefore;
    // Described, not read: the words wait for the first read, which List never makes.
    if (m_bEntryEncrypted) {
        state.m_strUnreadable = "is encrypted, which FolderPack does not read";
    } else if (!MethodReadable(info.uMethod)) {
        const char* pszName = MethodName(info.uMethod);
        state.m_strUnreadable = std::string("uses ") + (pszName ? std::string(pszName) + " (method " : "method ") +
                                std::to_string(info.uMethod) + (pszName ? ")" : "") + ", which this build does not read";
    } else if (info.uMethod == ZIP_METHOD_DEFLATED) {
        const int nStatus = m_inflater.IsReady() ? m_inflater.Reset() : m_inflater.Init(StreamOpaque());
        if (nStatus != ZS_OK) ThrowZipError(nStatus);
    } else if (info.uMethod != ZIP_METHOD_STORED) {
        const int nStatus = m_decoder.Start(info.uMethod, info.uFlags, info.uUncompressedSize, StreamOpaque());
        if (nStatus != ZS_OK) ThrowZipError(nStatus);
    }
    state.m_uCompressedLeft = info.uCompressedSize;
    state.m_uUncompressedLeft = info.uUncompressedSize;
    state.m_uDataPos = uDataPos;
    m_inflater.m_uAvailIn = 0;
}

void CUnzipFile::Refill(EntryReadState& state) {
    const uint64_t uPos = state.m_uBytesBefore + state.m_uDataPos;
    // The read-ahead taken with the local header: its bytes came from the archive, so the stream
    // reads them in place. What lies beyond it goes through the entry's own buffer.
    if (uPos >= m_uReadAheadStart && uPos < m_uReadAheadStart + m_vecReadAhead.size()) {
        const uint32_t uCount = static_cast<uint32_t>(
            std::min<uint64_t>(state.m_uCompressedLeft, m_uReadAheadStart + m_vecReadAhead.size() - uPos));
        state.m_uDataPos += uCount;
        state.m_uCompressedLeft -= uCount;
        m_inflater.m_pNextIn = m_vecReadAhead.data() + (uPos - m_uReadAheadStart);
        m_inflater.m_uAvailIn = uCount;
        return;
    }
    const uint32_t uCount =
        static_cast<uint32_t>(std::min<uint64_t>(EntryReadState::IN_BUFFER_BYTES, state.m_uCompressedLeft));
    // Seeks every time, so other reads of the archive between two calls do no harm.
    ReadExactly(uPos, state.m_pInBuffer, uCount);
    state.m_uDataPos += uCount;
    state.m_uCompressedLeft -= uCount;
    m_inflater.m_pNextIn = state.m_pInBuffer;
    m_inflater.m_uAvailIn = uCount;
}

int32_t CUnzipFile::ReadCurrentEntry(void* pBuffer, uint32_t uCapacity) {
    if (!m_pEntryState) ThrowZipError(ZE_BAD_CALL);
    if (!m_pEntryState->m_strUnreadable.empty()) ThrowZipError(ZE_UNSUPPORTED, m_pEntryState->m_strUnreadable.c_str());
    if (!pBuffer) return 0;
    EntryReadState& state = *m_pEntryState;
    CInflater& stream = m_inflater;
    stream.m_pNextOut = static_cast<uint8_t*>(pBuffer);
    stream.m_uAvailOut = static_cast<uint32_t>(
        std::min<uint64_t>({uCapacity, static_cast<uint64_t>(INT32_MAX), state.m_uUncompressedLeft}));
    if (stream.m_uAvailOut == 0) {
        // An empty entry's first read, or a read after the last: the data must end here too.
        if (state.m_uUncompressedLeft == 0 && uCapacity > 0) CheckDataEnd(state);
        return 0;
    }
    uint32_t uDelivered = 0;
    while (stream.m_uAvailOut > 0) {
        if (stream.m_uAvailIn == 0 && state.m_uCompressedLeft > 0) Refill(state);
        if (state.m_uMethod == ZIP_METHOD_STORED) {
            // Cannot happen while the compressed size covers the uncompressed one; keeps the loop finite.
            if (stream.m_uAvailIn == 0) ThrowZipError(ZE_BAD_ARCHIVE);
            const uint32_t uCount = std::min(stream.m_uAvailOut, stream.m_uAvailIn);
            std::memcpy(stream.m_pNextOut, stream.m_pNextIn, uCount);
            state.m_uCrc = Crc32(state.m_uCrc, stream.m_pNextOut, uCount);
            state.m_uUncompressedLeft -= uCount;
            stream.m_uAvailIn -= uCount;
            stream.m_uAvailOut -= uCount;
            stream.m_pNextOut += uCount;
            stream.m_pNextIn += uCount;
            uDelivered += uCount;
        } else {
            uint8_t* pOut = stream.m_pNextOut;
            const int nStatus = DecodeStep(state);
            const uint32_t uCount = static_cast<uint32_t>(stream.m_pNextOut - pOut);
            state.m_uCrc = Crc32(state.m_uCrc, pOut, uCount);
            uDelivered += uCount;
            state.m_uUncompressedLeft -= uCount;
            if (nStatus == ZS_STREAM_END) {
                // A stream that ends before the declared size must not pass as the whole file.
                if (state.m_uUncompressedLeft > 0) ThrowZipError(ZE_BAD_ARCHIVE, "bad compressed data");
                break;
            }
            if (nStatus != ZS_OK) ThrowZipError(nStatus);
        }
    }
    // Checked before the last bytes are handed over, so that a caller never writes out the end
    // of an entry whose data goes on.
    if (state.m_uUncompressedLeft == 0) CheckDataEnd(state);
    return static_cast<int32_t>(uDelivered);
}

void CUnzipFile::CheckDataEnd(EntryReadState& state) {
    if (!state.m_bEndChecked) {
        state.m_bEndChecked = true;
        // Stored sizes were found equal at the open, so a stored copy ends with its last byte.
        state.m_bEndSound = state.m_uMethod == ZIP_METHOD_STORED || StreamEndsHere(state);
    }
    if (!state.m_bEndSound) ThrowZipError(ZE_BAD_ARCHIVE, "bad compressed data");
}

bool CUnzipFile::StreamEndsHere(EntryReadState& state) {
    CInflater& stream = m_inflater;
    // Room for one byte: any byte that arrives is past the declared size. An ended stream
    // reports its end again without output, so one that ended with the last read passes at once.
    uint8_t aPastTheEnd[1];
    for (;;) {
        if (stream.m_uAvailIn == 0 && state.m_uCompressedLeft > 0) Refill(state);
        stream.m_pNextOut = aPastTheEnd;
        stream.m_uAvailOut = sizeof(aPastTheEnd);
        const int nStatus = DecodeStep(state);
        if (stream.m_uAvailOut != sizeof(aPastTheEnd)) return false;
        if (nStatus == ZS_STREAM_END) break;
        // Damaged, or the compressed size ran out before the stream ended. ZS_OK always moved
        // input on, so the loop ends with the compressed size.
        if (nStatus != ZS_OK) return false;
    }
    // Bytes after the stream's end but inside the compressed size: Info-ZIP's unzip passes them,
    // 7-Zip and bsdtar refuse them, so they are refused here too.
    return stream.m_uAvailIn == 0 && state.m_uCompressedLeft == 0;
}

int CUnzipFile::DecodeStep(EntryReadState& state) {
    if (state.m_uMethod == ZIP_METHOD_DEFLATED) return m_inflater.Inflate();
    // The entry's cursor lives in the inflater's fields whatever the method, as for stored copies.
    m_decoder.m_pNextIn = m_inflater.m_pNextIn;
    m_decoder.m_uAvailIn = m_inflater.m_uAvailIn;
    m_decoder.m_pNextOut = m_inflater.m_pNextOut;
    m_decoder.m_uAvailOut = m_inflater.m_uAvailOut;
    const int nStatus = m_decoder.Decode();
    m_inflater.m_pNextIn = m_decoder.m_pNextIn;
    m_inflater.m_uAvailIn = m_decoder.m_uAvailIn;
    m_inflater.m_pNextOut = m_decoder.m_pNextOut;
    m_inflater.m_uAvailOut = m_decoder.m_uAvailOut;
    return nStatus;
}

void CUnzipFile::CloseCurrentEntry() {
    if (!m_pEntryState) return;
    EntryReadState& state = *m_pEntryState;
    // An entry that is not read here has no data to judge.
    if (state.m_uUncompressedLeft == 0 && state.m_strUnreadable.empty()) {
        CheckDataEnd(state);
        if (state.m_uCrc != state.m_uExpectedCrc) ThrowZipError(ZE_BAD_CRC);
    }
    // The Inflate state stays for the next entry, which resets it.
    ReleaseEntryState();
}
