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
    if (uPos < m_uWindowStart || uPos + uCount > m_uWindowStart + m_vecWindow.size()) {
        if (uPos > m_uFileLength || uCount > m_uFileLength - uPos) ThrowZipError(ZE_BAD_ARCHIVE);
        const uint64_t uLength = std::min<uint64_t>(std::max(HEADER_WINDOW_BYTES, uCount), m_uFileLength - uPos);
        // Emptied first: a failed read must not leave unread bytes to serve the next call.
        m_vecWindow.clear();
        std::vector<uint8_t> vecBytes(static_cast<size_t>(uLength));
        ReadExactly(uPos, vecBytes.data(), static_cast<uint32_t>(uLength));
        m_vecWindow.swap(vecBytes);
        m_uWindowStart = uPos;
    }
    std::memcpy(pBuffer, m_vecWindow.data() + (uPos - m_uWindowStart), uCount);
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

    uint32_t uEndPos = LocateEndRecord();
    uint8_t record[END_RECORD_BYTES];
    ReadExactly(uEndPos, record, END_RECORD_BYTES);
    uint32_t uThisDisk = Get16(record + END_OFFSET_DISK);
    uint32_t uCentralDirDisk = Get16(record + END_OFFSET_CENTRAL_DISK);
    m_uEntryCount = Get16(record + END_OFFSET_DISK_ENTRIES);
    uint32_t uTotalEntries = Get16(record + END_OFFSET_TOTAL_ENTRIES);
    // A later disk of a split archive holding the central directory, or part of it, from this
    // disk or an earlier one; other numbers are merely inconsistent.
    if ((uThisDisk != 0 || uCentralDirDisk != 0) && uCentralDirDisk <= uThisDisk && m_uEntryCount <= uTotalEntries)
        ThrowZipError(ZE_UNSUPPORTED, "is split across several files, which FolderPack does not read");
    if (uTotalEntries != m_uEntryCount || uCentralDirDisk != 0 || uThisDisk != 0) ThrowZipError(ZE_BAD_ARCHIVE);
    m_uCentralDirSize = Get32(record + END_OFFSET_CENTRAL_SIZE);
    m_uCentralDirOffset = Get32(record + END_OFFSET_CENTRAL_OFFSET);
    // Summed in 64 bits: a wrapped sum would pass the check and shift every offset.
    if (static_cast<uint64_t>(uEndPos) < static_cast<uint64_t>(m_uCentralDirOffset) + m_uCentralDirSize)
        ThrowZipError(ZE_BAD_ARCHIVE);
    m_uBytesBefore = uEndPos - m_uCentralDirSize - m_uCentralDirOffset;
    if (m_uEntryCount == 0) ThrowZipError(ZE_BAD_ARCHIVE);
    GoToFirstEntry();
}

uint32_t CUnzipFile::LocateEndRecord() {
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
    // No ZIP64 form, so the record must lie in 32-bit reach.
    if (uFound > ZIP_MAX_SIZE) ThrowZipError(ZE_BAD_ARCHIVE);
    return static_cast<uint32_t>(uFound);
}

void CUnzipFile::GoToFirstEntry() {
    m_uEntryIndex = 0;
    m_uEntryHeaderPos = m_uCentralDirOffset;
    ReadHeader(m_entryInfo, m_uLocalHeaderOffset, nullptr, 0, false);
}

bool CUnzipFile::GoToNextEntry() {
    if (m_uEntryIndex + 1 >= m_uEntryCount) return false;
    const uint64_t uNext = static_cast<uint64_t>(m_uEntryHeaderPos) + CENTRAL_HEADER_BYTES +
                           m_entryInfo.uNameLength + m_entryInfo.uExtraLength + m_entryInfo.uCommentLength;
    if (uNext > ZIP_MAX_SIZE) ThrowZipError(ZE_BAD_ARCHIVE);
    m_uEntryHeaderPos = static_cast<uint32_t>(uNext);
    ++m_uEntryIndex;
    ReadHeader(m_entryInfo, m_uLocalHeaderOffset, nullptr, 0, false);
    return true;
}

void CUnzipFile::SumEntries(uint32_t& uCount, uint64_t& uBytes) {
    uBytes = 0;
    GoToFirstEntry();
    do {
        uBytes += m_entryInfo.uUncompressedSize;
    } while (GoToNextEntry());
    uCount = m_uEntryCount;
    GoToFirstEntry();
}

void CUnzipFile::ReadEntryHeader(EntryInfo& info, uint32_t& uLocalHeaderOffset, char* pszName, uint32_t uNameSize) {
    ReadHeader(info, uLocalHeaderOffset, pszName, uNameSize, true);
}

void CUnzipFile::ReadEntryHeader(EntryInfo& info, uint32_t& uLocalHeaderOffset, std::string& strName,
                                 std::string* pstrExtra) {
    ReadHeader(info, uLocalHeaderOffset, nullptr, 0, true);
    const uint64_t uNamePos = static_cast<uint64_t>(m_uEntryHeaderPos) + m_uBytesBefore + CENTRAL_HEADER_BYTES;
    strName.assign(info.uNameLength, '\0');
    if (info.uNameLength > 0) ReadThroughWindow(uNamePos, &strName[0], info.uNameLength);
    if (strName.find('\0') != std::string::npos) ThrowZipError(ZE_BAD_ARCHIVE);
    if (!pstrExtra) return;
    pstrExtra->resize(info.uExtraLength);
    if (info.uExtraLength > 0) ReadThroughWindow(uNamePos + info.uNameLength, &(*pstrExtra)[0], info.uExtraLength);
}

void CUnzipFile::ReadHeader(EntryInfo& info, uint32_t& uLocalHeaderOffset, char* pszName, uint32_t uNameSize,
                            bool bWithTime) {
    const uint64_t uPos = static_cast<uint64_t>(m_uEntryHeaderPos) + m_uBytesBefore;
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

    if (!pszName) return;
    // Never a shortened name: a file written under a cut name would land somewhere else.
    if (info.uNameLength >= uNameSize) ThrowZipError(ZE_BAD_ARCHIVE);
    if (info.uNameLength > 0) ReadThroughWindow(uPos + CENTRAL_HEADER_BYTES, pszName, info.uNameLength);
    pszName[info.uNameLength] = '\0';
    if (std::memchr(pszName, 0, info.uNameLength)) ThrowZipError(ZE_BAD_ARCHIVE);
}

void CUnzipFile::CloseArchive() {
    if (!m_file.IsOpen()) return;
    if (m_pEntryState) CloseCurrentEntry();
    m_file.Close();
}

uint32_t CUnzipFile::CheckLocalHeader() {
    const EntryInfo& info = m_entryInfo;
    const uint8_t* header = ReadAhead(static_cast<uint64_t>(m_uLocalHeaderOffset) + m_uBytesBefore, LOCAL_HEADER_BYTES);
    if (Get32(header) != LOCAL_HEADER_SIGNATURE) ThrowZipError(ZE_BAD_ARCHIVE);
    const uint32_t uFlags = Get16(header + LOCAL_OFFSET_FLAGS);
    if (Get16(header + LOCAL_OFFSET_METHOD) != info.uMethod) ThrowZipError(ZE_BAD_ARCHIVE);
    // With a data descriptor the local fields may be zero; the central directory's values rule.
    if (!(uFlags & ZIP_FLAG_DATA_DESCRIPTOR) &&
        (Get32(header + LOCAL_OFFSET_CRC) != info.uCrc || Get32(header + LOCAL_OFFSET_COMPRESSED_SIZE) != info.uCompressedSize ||
         Get32(header + LOCAL_OFFSET_UNCOMPRESSED_SIZE) != info.uUncompressedSize))
        ThrowZipError(ZE_BAD_ARCHIVE);
    const uint32_t uNameLength = Get16(header + LOCAL_OFFSET_NAME_LENGTH);
    if (uNameLength != info.uNameLength) ThrowZipError(ZE_BAD_ARCHIVE);
    // Encrypted bytes written out as data would pass for a damaged file: such an entry is listed, never read.
    m_bEntryEncrypted = ((uFlags | info.uFlags) & ZIP_FLAG_ENCRYPTED) != 0;
    const uint32_t uExtraLength = Get16(header + LOCAL_OFFSET_EXTRA_LENGTH);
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
    const uint32_t uHeaderRest = CheckLocalHeader();
    const EntryInfo& info = m_entryInfo;
    // A stored copy is its data: fewer bytes cannot give the size, and more would be cut off
    // unseen (every peer refuses both). An encrypted one carries its encryption header besides.
    if (info.uMethod == ZIP_METHOD_STORED && !m_bEntryEncrypted && info.uCompressedSize != info.uUncompressedSize)
        ThrowZipError(ZE_BAD_ARCHIVE, "sizes do not match");
    // The data must end before the central directory: past it lie only records, and a size that
    // reaches beyond would be read as entry data.
    const uint64_t uDataPos = static_cast<uint64_t>(m_uLocalHeaderOffset) + LOCAL_HEADER_BYTES + uHeaderRest;
    const uint64_t uDataEnd = uDataPos + info.uCompressedSize;
    if (uDataEnd > m_uCentralDirOffset) ThrowZipError(ZE_BAD_ARCHIVE);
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
    state.m_uDataPos = static_cast<uint32_t>(uDataPos);
    m_inflater.m_uAvailIn = 0;
}

void CUnzipFile::Refill(EntryReadState& state) {
    const uint64_t uPos = static_cast<uint64_t>(state.m_uBytesBefore) + state.m_uDataPos;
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
    const uint32_t uCount = std::min(EntryReadState::IN_BUFFER_BYTES, state.m_uCompressedLeft);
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
    stream.m_uAvailOut = std::min({uCapacity, static_cast<uint32_t>(INT32_MAX), state.m_uUncompressedLeft});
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
