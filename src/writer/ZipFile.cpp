// ZipFile.cpp: the archive writer: local headers, raw Deflate data, the central directory in blocks.
#include "writer/ZipFile.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/NameEncoding.h"
#include "foundation/Path.h"
#include "foundation/ZipFormat.h"
#include "platform/Win32.h"

namespace {

// Write access, others may read; the temporary file is always a new one.
const uint32_t ARCHIVE_OPEN_FLAGS = BF_ACCESS_WRITE | BF_SHARE_READ;

// Only names whose bytes are meant as UTF-8 get the mark: an ASCII name reads the same in every
// code page and needs none, and bytes that are no UTF-8 would be misread by a reader trusting it.
bool IsMarkedUtf8(const char* pszName, uint32_t uName) {
    if (!PLATFORM_NAMES_ARE_UTF8) return false;
    const std::string strName(pszName, uName);
    return HasNonAsciiBytes(strName) && IsValidUtf8(strName);
}

// Info-ZIP's form for a name whose bytes are all there is to it: a reader takes a Unix host's
// name as its bytes, never through a DOS code page.
bool IsBytesOnlyName(const char* pszName, uint32_t uName) {
    if (!PLATFORM_NAMES_ARE_UTF8) return false;
    const std::string strName(pszName, uName);
    return HasNonAsciiBytes(strName) && !IsValidUtf8(strName);
}

// A known size from here on gets the ZIP64 sizes up front: Deflate makes the worst data grow by
// well under 0.1%, so a smaller one cannot reach 4 GiB, compressed or not, unless the file grows.
const uint64_t ZIP64_KNOWN_SIZE_FROM = ZIP_MAX_SIZE - (ZIP_MAX_SIZE >> 8);

// The bytes of a ZIP64 block of uFields fields; 0 for none. A local header's holds both sizes,
// a central header's the sizes, the offset, or both.
uint32_t Zip64BlockBytes(uint32_t uFields) {
    return uFields > 0 ? EXTRA_BLOCK_HEADER_BYTES + uFields * ZIP64_EXTRA_FIELD_BYTES : 0;
}

const char* const NAME_TOO_LONG = "name longer than 65535 bytes";
const char* const EXTRA_TOO_LONG = "extra field longer than 65535 bytes";
const char* const COMMENT_TOO_LONG = "comment longer than 65535 bytes";
const char* const GREW_PAST_4_GIB = "grew to 4 GiB while being packed, past the size it was listed with";

void PutZip64BlockHeader(uint8_t* pBlock, uint32_t uFields) {
    Put16(pBlock, ZIP64_EXTRA_ID);
    Put16(pBlock + 2, uFields * ZIP64_EXTRA_FIELD_BYTES);
}

// Version made by 3 (Unix), of the format's version 2.0 as every entry needs it.
const uint32_t UNIX_HOST_VERSION_MADE_BY = (3u << 8) | ZIP_VERSION_NEEDED;
const uint32_t UNIX_FILE_MODE = 0100644;
const uint32_t UNIX_FOLDER_MODE = 040755;
const uint32_t UNIX_WRITE_BITS = 0222;

// The external attributes of a Unix host's entry: its mode above the DOS bits.
uint32_t UnixHostAttributes(const NewEntryInfo& info) {
    uint32_t uMode = info.uUnixMode;
    if (uMode == 0) {
        uMode = (info.uExternalAttr & FILE_ATTRIBUTE_DIRECTORY) ? UNIX_FOLDER_MODE : UNIX_FILE_MODE;
        if (info.uExternalAttr & FILE_ATTRIBUTE_READONLY) uMode &= ~UNIX_WRITE_BITS;
    }
    return (uMode << 16) | (info.uExternalAttr & 0xFFFFu);
}

void PutUnicodePathBlock(uint8_t* pBlock, const char* pszName, uint32_t uName) {
    Put16(pBlock, UNICODE_PATH_ID);
    Put16(pBlock + 2, UNICODE_PATH_OFFSET_NAME - EXTRA_BLOCK_HEADER_BYTES + uName);
    pBlock[UNICODE_PATH_OFFSET_VERSION] = static_cast<uint8_t>(UNICODE_PATH_VERSION);
    Put32(pBlock + UNICODE_PATH_OFFSET_CRC, Crc32(0, pszName, uName));
    std::memcpy(pBlock + UNICODE_PATH_OFFSET_NAME, pszName, uName);
}

// GetReplaceTargetPathA into a string; false with the system's last error.
bool ReplaceTargetOf(const char* pszPath, std::string& strTarget) {
    std::vector<char> vecTarget(PLATFORM_PATH_CHARS);
    for (;;) {
        const DWORD dwLength = GetReplaceTargetPathA(pszPath, vecTarget.data(), static_cast<DWORD>(vecTarget.size()));
        if (dwLength == 0) return false;
        if (dwLength < vecTarget.size()) {
            strTarget.assign(vecTarget.data(), dwLength);
            return true;
        }
        vecTarget.resize(dwLength);   // too small: dwLength is the size needed
    }
}

uint32_t FlagsForLevel(int nLevel) {
    switch (nLevel) {
    case 8:
    case 9:
        return ZIP_FLAG_DEFLATE_MAXIMUM;
    case 2:
        return ZIP_FLAG_DEFLATE_FAST;
    case 1:
        return ZIP_FLAG_DEFLATE_SUPER_FAST;
    default:
        return ZIP_FLAG_DEFLATE_NORMAL;
    }
}

}  // namespace

CZipFile::CZipFile(const char* pszPath)
    : m_folder(),
      m_pending(),
      m_file(m_pending.File()),
      m_pFirstBlock(nullptr),
      m_pLastBlock(nullptr),
      m_bEntryOpen(false),
      m_deflater(),
      m_uLocalHeaderOffset(0),
      m_uCentralRecordSize(0),
      m_bZip64Sizes(false),
      m_uLocalZip64Sizes(0),
      m_uCentralZip64Sizes(0),
      m_uFlags(0),
      m_uMethod(ZIP_METHOD_DEFLATED),
      m_pOutBuffer(new uint8_t[OUT_BUFFER_BYTES]),
      m_uDosDateTime(0),
      m_uCrc(0),
      m_uEntryCount(0),
      m_uEntryIn(0),
      m_uEntryOut(0),
      m_uArchiveEnd(0),
      m_pWriteBuffer(new uint8_t[WRITE_BUFFER_BYTES]),
      m_uBuffered(0) {
    m_bWriter = true;
    m_pArchiveFile = &m_file;
    if (pszPath != nullptr) m_strArchiveName = pszPath;
    OpenForWriting(pszPath);
}

// An archive not closed is not finished: m_pending removes its temporary file. The deflater gives
// its blocks back as it goes; the base releases any still tracked.
CZipFile::~CZipFile() { FreeCentralDir(); }

void CZipFile::OpenForWriting(const char* pszPath) {
    if (pszPath == nullptr) ThrowZipError(ZE_ERRNO);
    // A link at the path is followed to the end of its chain, as the shell's '>' follows it: the
    // archive is made beside that file and replaces it, and the link stays. A device, pipe, socket
    // or folder there is refused before anything is written, since the rename would replace it.
    if (!ReplaceTargetOf(pszPath, m_strTargetPath)) ThrowZipError(ZE_ERRNO);
    std::string strFolder;
    std::string strName;
    SplitFolderAndName(m_strTargetPath, strFolder, strName);
    // The file is created empty, so the first entry starts at offset 0 without a seek.
    if (strName.empty() || !m_folder.Open(strFolder) || !m_pending.Open(m_folder.Get(), strName, ARCHIVE_OPEN_FLAGS))
        ThrowZipError(ZE_ERRNO);
    m_uArchiveEnd = 0;
}

bool CZipFile::IsUnixHostName(const char* pszName) {
    return pszName != nullptr && IsBytesOnlyName(pszName, static_cast<uint32_t>(std::strlen(pszName)));
}

void CZipFile::BeginEntry(const char* pszName, const NewEntryInfo& info, const void* pLocalExtra,
                          uint32_t uLocalExtraLen, const void* pCentralExtra,
                          uint32_t uCentralExtraLen, const char* pszComment, int nMethod, int nLevel) {
    if (nMethod != static_cast<int>(ZIP_METHOD_DEFLATED) && nMethod != static_cast<int>(ZIP_METHOD_STORED))
        ThrowZipError(ZE_BAD_CALL, "method other than stored and Deflate");
    if (nLevel < -1 || nLevel > 9) ThrowZipError(ZE_BAD_CALL, "level outside -1 to 9");
    const bool bStored = nMethod == static_cast<int>(ZIP_METHOD_STORED) || nLevel == 0;
    if (pszName == nullptr || pszName[0] == '\0') pszName = "-";
    if (pszComment == nullptr) pszComment = "";
    const size_t uNameLen = std::strlen(pszName);
    const size_t uCommentLen = std::strlen(pszComment);
    const bool bZip64Sizes = info.uKnownSize >= ZIP64_KNOWN_SIZE_FROM;
    const uint32_t uLocalZip64 = Zip64BlockBytes(bZip64Sizes ? 2u : 0u);
    // The offset field is known to be due only once the open entry has ended and this header's
    // place is known; WriteHeaders checks the length again then.
    const uint32_t uCentralZip64 = Zip64BlockBytes((bZip64Sizes ? 2u : 0u) + (m_uArchiveEnd >= ZIP_MAX_SIZE ? 1u : 0u));
    if (uNameLen > ZIP_MAX_LENGTH) ThrowZipError(ZE_BAD_CALL, NAME_TOO_LONG);
    if (uCommentLen > ZIP_MAX_LENGTH) ThrowZipError(ZE_BAD_CALL, COMMENT_TOO_LONG);
    if (uLocalExtraLen > ZIP_MAX_LENGTH - uLocalZip64 || uCentralExtraLen > ZIP_MAX_LENGTH - uCentralZip64)
        ThrowZipError(ZE_BAD_CALL, EXTRA_TOO_LONG);
    if ((uLocalExtraLen > 0 && pLocalExtra == nullptr) || (uCentralExtraLen > 0 && pCentralExtra == nullptr))
        ThrowZipError(ZE_BAD_CALL, "extra field without its bytes");
    const uint32_t uName = static_cast<uint32_t>(uNameLen);
    const uint32_t uComment = static_cast<uint32_t>(uCommentLen);

    EndEntry();

    m_uCrc = 0;
    m_uEntryIn = 0;
    m_uEntryOut = 0;
    WriteHeaders(pszName, uName, info, bStored ? 0 : FlagsForLevel(nLevel),
                 bStored ? ZIP_METHOD_STORED : ZIP_METHOD_DEFLATED, bZip64Sizes, pLocalExtra, uLocalExtraLen,
                 pCentralExtra, uCentralExtraLen, pszComment, uComment);

    // Raw Deflate, no header or trailer; the memory is taken once per archive, not per entry.
    if (!bStored) {
        const int nStatus = m_deflater.Start(nLevel, StreamOpaque());
        if (nStatus != ZS_OK) ThrowZipError(nStatus);
    }
    m_deflater.m_pNextOut = m_pOutBuffer.get();
    m_deflater.m_uAvailOut = OUT_BUFFER_BYTES;
    m_bEntryOpen = true;
}

void CZipFile::AddDirectoryEntry(const char* pszName, const NewEntryInfo& info) {
    if (pszName == nullptr || pszName[0] == '\0') ThrowZipError(ZE_BAD_CALL, "folder entry without a name");
    const size_t uNameLen = std::strlen(pszName);
    if (uNameLen > ZIP_MAX_LENGTH) ThrowZipError(ZE_BAD_CALL, NAME_TOO_LONG);
    const uint32_t uName = static_cast<uint32_t>(uNameLen);

    EndEntry();

    // Windows readers make folders from the attribute, others from the trailing '/'.
    NewEntryInfo folderInfo = info;
    folderInfo.uExternalAttr |= FILE_ATTRIBUTE_DIRECTORY;
    WriteHeaders(pszName, uName, folderInfo, 0, ZIP_METHOD_STORED, false, nullptr, 0, nullptr, 0, "", 0);
    // Nothing follows the local header and nothing in it changes: the entry is complete.
    AppendCentralData(m_pCentralRecord.get(), m_uCentralRecordSize);
    m_pCentralRecord.reset();
    ++m_uEntryCount;
}

void CZipFile::WriteHeaders(const char* pszName, uint32_t uName, const NewEntryInfo& info, uint32_t uLevelFlags,
                            uint32_t uMethod, bool bZip64Sizes, const void* pLocalExtra,
                            uint32_t uLocalExtraLen, const void* pCentralExtra, uint32_t uCentralExtraLen,
                            const char* pszComment, uint32_t uComment) {
    // The ZIP64 blocks come first in the extra fields, before the caller's; their fields are the
    // sizes (EndEntry fills them in) and, in the central one, the offset, in the format's order.
    const bool bZip64Offset = m_uArchiveEnd >= ZIP_MAX_SIZE;
    const uint32_t uCentralFields = (bZip64Sizes ? 2u : 0u) + (bZip64Offset ? 1u : 0u);
    const uint32_t uLocalZip64 = Zip64BlockBytes(bZip64Sizes ? 2u : 0u);
    const uint32_t uCentralZip64 = Zip64BlockBytes(uCentralFields);
    if (uCentralExtraLen > ZIP_MAX_LENGTH - uCentralZip64) ThrowZipError(ZE_BAD_CALL, EXTRA_TOO_LONG);
    const uint32_t uVersionNeeded = uCentralFields > 0 ? ZIP64_VERSION_NEEDED : ZIP_VERSION_NEEDED;
    const bool bUtf8 = IsMarkedUtf8(pszName, uName);
    // unzip takes the names of an MS-DOS host as code page 437 whatever the flag says, but
    // believes a Unicode Path block; it goes after the caller's extra fields when they leave room.
    const uint32_t uLocalExtraAll = uLocalZip64 + uLocalExtraLen;
    const uint32_t uCentralExtraAll = uCentralZip64 + uCentralExtraLen;
    const uint32_t uLargerExtra = uLocalExtraAll > uCentralExtraAll ? uLocalExtraAll : uCentralExtraAll;
    const uint32_t uBlock =
        bUtf8 && UNICODE_PATH_OFFSET_NAME + uName + uLargerExtra <= ZIP_MAX_LENGTH ? UNICODE_PATH_OFFSET_NAME + uName : 0;
    m_uDosDateTime = info.uDosDateTime != 0 ? info.uDosDateTime : TimeToDosDateTime(info.tModified);
    m_uFlags = uLevelFlags | (bUtf8 ? ZIP_FLAG_UTF8 : 0);
    m_uMethod = uMethod;
    m_uLocalHeaderOffset = m_uArchiveEnd;
    m_bZip64Sizes = bZip64Sizes;
    m_uLocalZip64Sizes = LOCAL_HEADER_BYTES + uName + EXTRA_BLOCK_HEADER_BYTES;
    m_uCentralZip64Sizes = CENTRAL_HEADER_BYTES + uName + EXTRA_BLOCK_HEADER_BYTES;

    // The central header is complete but for the CRC and the sizes, which EndEntry fills in.
    m_uCentralRecordSize = CENTRAL_HEADER_BYTES + uName + uCentralExtraAll + uBlock + uComment;
    m_pCentralRecord.reset(new uint8_t[m_uCentralRecordSize]);
    uint8_t* pCentral = m_pCentralRecord.get();
    std::memset(pCentral, 0, CENTRAL_HEADER_BYTES);
    Put32(pCentral, CENTRAL_HEADER_SIGNATURE);
    const bool bUnixHost = IsBytesOnlyName(pszName, uName);
    Put16(pCentral + CENTRAL_OFFSET_VERSION_MADE_BY, bUnixHost ? UNIX_HOST_VERSION_MADE_BY : ZIP_VERSION_MADE_BY);
    // 2.0 for every entry: Deflate needs it, and so does a folder; 4.5 with a ZIP64 block.
    Put16(pCentral + CENTRAL_OFFSET_VERSION_NEEDED, uVersionNeeded);
    Put16(pCentral + CENTRAL_OFFSET_FLAGS, m_uFlags);
    Put16(pCentral + CENTRAL_OFFSET_METHOD, m_uMethod);
    Put32(pCentral + CENTRAL_OFFSET_DOS_DATE_TIME, m_uDosDateTime);
    Put16(pCentral + CENTRAL_OFFSET_NAME_LENGTH, uName);
    Put16(pCentral + CENTRAL_OFFSET_EXTRA_LENGTH, uCentralExtraAll + uBlock);
    Put16(pCentral + CENTRAL_OFFSET_COMMENT_LENGTH, uComment);
    Put16(pCentral + CENTRAL_OFFSET_INTERNAL_ATTR, info.uInternalAttr & 0xFFFFu);
    Put32(pCentral + CENTRAL_OFFSET_EXTERNAL_ATTR, bUnixHost ? UnixHostAttributes(info) : info.uExternalAttr);
    Put32(pCentral + CENTRAL_OFFSET_LOCAL_HEADER, static_cast<uint32_t>(bZip64Offset ? ZIP_MAX_SIZE : m_uLocalHeaderOffset));
    uint8_t* pTail = pCentral + CENTRAL_HEADER_BYTES;
    std::memcpy(pTail, pszName, uName);
    if (uCentralZip64 > 0) {
        PutZip64BlockHeader(pTail + uName, uCentralFields);
        std::memset(pTail + uName + EXTRA_BLOCK_HEADER_BYTES, 0, uCentralFields * ZIP64_EXTRA_FIELD_BYTES);
        if (bZip64Offset) Put64(pTail + uName + uCentralZip64 - ZIP64_EXTRA_FIELD_BYTES, m_uLocalHeaderOffset);
    }
    if (uCentralExtraLen > 0) std::memcpy(pTail + uName + uCentralZip64, pCentralExtra, uCentralExtraLen);
    if (uBlock > 0) PutUnicodePathBlock(pTail + uName + uCentralExtraAll, pszName, uName);
    if (uComment > 0) std::memcpy(pTail + uName + uCentralExtraAll + uBlock, pszComment, uComment);

    // One write for the whole local header; the CRC and sizes stay zero until the entry ends.
    m_vecHeader.assign(LOCAL_HEADER_BYTES + uName + uLocalExtraAll + uBlock, 0);
    uint8_t* pLocal = m_vecHeader.data();
    Put32(pLocal, LOCAL_HEADER_SIGNATURE);
    Put16(pLocal + LOCAL_OFFSET_VERSION_NEEDED, uVersionNeeded);
    Put16(pLocal + LOCAL_OFFSET_FLAGS, m_uFlags);
    Put16(pLocal + LOCAL_OFFSET_METHOD, m_uMethod);
    Put32(pLocal + LOCAL_OFFSET_DOS_DATE_TIME, m_uDosDateTime);
    Put16(pLocal + LOCAL_OFFSET_NAME_LENGTH, uName);
    Put16(pLocal + LOCAL_OFFSET_EXTRA_LENGTH, uLocalExtraAll + uBlock);
    std::memcpy(pLocal + LOCAL_HEADER_BYTES, pszName, uName);
    if (uLocalZip64 > 0) PutZip64BlockHeader(pLocal + LOCAL_HEADER_BYTES + uName, 2);
    if (uLocalExtraLen > 0) std::memcpy(pLocal + LOCAL_HEADER_BYTES + uName + uLocalZip64, pLocalExtra, uLocalExtraLen);
    if (uBlock > 0) PutUnicodePathBlock(pLocal + LOCAL_HEADER_BYTES + uName + uLocalExtraAll, pszName, uName);
    WriteArchive(pLocal, static_cast<uint32_t>(m_vecHeader.size()));
}

void CZipFile::WriteEntryData(const void* pData, uint32_t uSize) {
    if (!m_bEntryOpen) ThrowZipError(ZE_BAD_CALL, "no entry open");
    if (uSize == 0) return;   // nothing to take: Deflate would report no progress
    if (pData == nullptr) ThrowZipError(ZE_BAD_CALL, "data without its bytes");
    // The local header was written without room for 64-bit sizes, and rewriting it would mean
    // moving all the data written since: an entry that grows this far is refused.
    if (!m_bZip64Sizes && uSize >= ZIP_MAX_SIZE - m_uEntryIn) ThrowZipError(ZE_BAD_CALL, GREW_PAST_4_GIB);
    m_uEntryIn += uSize;
    if (m_uMethod == ZIP_METHOD_STORED) {
        // The sizes are one: the check above holds for the stored bytes too.
        m_uCrc = Crc32(m_uCrc, pData, uSize);
        WriteArchive(pData, uSize);
        m_uEntryOut += uSize;
        return;
    }
    m_deflater.m_pNextIn = static_cast<const uint8_t*>(pData);
    m_deflater.m_uAvailIn = uSize;
    m_uCrc = Crc32(m_uCrc, pData, uSize);
    while (m_deflater.m_uAvailIn > 0) {
        if (m_deflater.m_uAvailOut == 0) FlushOutput();
        const int nStatus = m_deflater.Deflate(false);
        if (nStatus != ZS_OK) ThrowZipError(nStatus);
    }
}

void CZipFile::FinishDeflate() {
    m_deflater.m_uAvailIn = 0;
    int nStatus;
    do {
        if (m_deflater.m_uAvailOut == 0) FlushOutput();
        nStatus = m_deflater.Deflate(true);
    } while (nStatus == ZS_OK);
    if (nStatus != ZS_STREAM_END) ThrowZipError(nStatus);
    FlushOutput();
    // The state stays for the next entry, which resets it.
}

bool CZipFile::EndEntryOrStore() {
    if (!m_bEntryOpen) return true;
    if (m_uMethod == ZIP_METHOD_DEFLATED) {
        FinishDeflate();
        // As zip does: data that Deflate cannot shrink, empty data among it, is better stored.
        if (m_uEntryOut >= m_uEntryIn) {
            RestartStored();
            return false;
        }
    }
    EndEntry();
    return true;
}

void CZipFile::RestartStored() {
    // The Deflate output is complete, so nothing of the entry's is left outside the archive's
    // bytes; those from the local header on are dropped.
    const uint64_t uDiskEnd = m_uArchiveEnd - m_uBuffered;
    if (m_uLocalHeaderOffset >= uDiskEnd) {
        m_uBuffered = static_cast<uint32_t>(m_uLocalHeaderOffset - uDiskEnd);
    } else {
        // The cut ends the file too: a shorter stored entry must leave no Deflate bytes behind it.
        m_uBuffered = 0;
        const int64_t nOffset = static_cast<int64_t>(m_uLocalHeaderOffset);
        m_file.Seek(nOffset, FILE_BEGIN);
        if (GetLastError() != NO_ERROR || !m_file.Truncate()) FailDisk();
    }
    m_uArchiveEnd = m_uLocalHeaderOffset;
    // The same header but for the method and the level bits; the name's mark stays. Its offset,
    // and so the central header's ZIP64 offset field, does not change.
    m_uMethod = ZIP_METHOD_STORED;
    m_uFlags &= ZIP_FLAG_UTF8;
    uint8_t* pLocal = m_vecHeader.data();
    Put16(pLocal + LOCAL_OFFSET_FLAGS, m_uFlags);
    Put16(pLocal + LOCAL_OFFSET_METHOD, m_uMethod);
    uint8_t* pCentral = m_pCentralRecord.get();
    Put16(pCentral + CENTRAL_OFFSET_FLAGS, m_uFlags);
    Put16(pCentral + CENTRAL_OFFSET_METHOD, m_uMethod);
    WriteArchive(pLocal, static_cast<uint32_t>(m_vecHeader.size()));
    m_uCrc = 0;
    m_uEntryIn = 0;
    m_uEntryOut = 0;
}

void CZipFile::EndEntry() {
    if (!m_bEntryOpen) return;
    if (m_uMethod == ZIP_METHOD_DEFLATED) FinishDeflate();

    // Without ZIP64 blocks both sizes are below 4 GiB: WriteEntryData and FlushOutput refuse more.
    // With them, the 32-bit fields hold all ones in both headers, whatever the sizes came to.
    const uint32_t uCompressed = m_bZip64Sizes ? ZIP_MAX_SIZE : static_cast<uint32_t>(m_uEntryOut);
    const uint32_t uUncompressed = m_bZip64Sizes ? ZIP_MAX_SIZE : static_cast<uint32_t>(m_uEntryIn);
    uint8_t aSizes[2 * ZIP64_EXTRA_FIELD_BYTES];
    Put64(aSizes, m_uEntryIn);
    Put64(aSizes + ZIP64_EXTRA_FIELD_BYTES, m_uEntryOut);
    uint8_t* pCentral = m_pCentralRecord.get();
    Put32(pCentral + CENTRAL_OFFSET_CRC, m_uCrc);
    Put32(pCentral + CENTRAL_OFFSET_COMPRESSED_SIZE, uCompressed);
    Put32(pCentral + CENTRAL_OFFSET_UNCOMPRESSED_SIZE, uUncompressed);
    if (m_bZip64Sizes) std::memcpy(pCentral + m_uCentralZip64Sizes, aSizes, sizeof(aSizes));
    AppendCentralData(pCentral, m_uCentralRecordSize);
    m_pCentralRecord.reset();

    // The local header's CRC and sizes are the only bytes written twice.
    uint8_t aPatch[LOCAL_PATCH_BYTES];
    Put32(aPatch, m_uCrc);
    Put32(aPatch + (LOCAL_OFFSET_COMPRESSED_SIZE - LOCAL_OFFSET_CRC), uCompressed);
    Put32(aPatch + (LOCAL_OFFSET_UNCOMPRESSED_SIZE - LOCAL_OFFSET_CRC), uUncompressed);
    PatchArchive(m_uLocalHeaderOffset + LOCAL_OFFSET_CRC, aPatch, LOCAL_PATCH_BYTES);
    if (m_bZip64Sizes) PatchArchive(m_uLocalHeaderOffset + m_uLocalZip64Sizes, aSizes, sizeof(aSizes));

    ++m_uEntryCount;
    m_bEntryOpen = false;
}

void CZipFile::CloseArchive(const char* pszComment) {
    if (!m_file.IsOpen()) return;
    if (pszComment == nullptr) pszComment = "";
    const size_t uCommentLen = std::strlen(pszComment);
    if (uCommentLen > ZIP_MAX_LENGTH) ThrowZipError(ZE_BAD_CALL, "archive comment longer than 65535 bytes");
    EndEntry();

    const uint64_t uCentralOffset = m_uArchiveEnd;
    const uint64_t uCentralSize = WriteCentralDir();
    // A value that does not fit its field there holds all ones, and all three are in the ZIP64
    // end record; a value that fits keeps it, as readers that know no ZIP64 still read it. A count
    // of 65535 fits: readers take it as a count when no locator is there, as archives had it before.
    const bool bCountFits = m_uEntryCount <= ZIP_MAX_LENGTH;
    const bool bSizeFits = uCentralSize < ZIP_MAX_SIZE;
    const bool bOffsetFits = uCentralOffset < ZIP_MAX_SIZE;
    const uint32_t uZip64 = bCountFits && bSizeFits && bOffsetFits ? 0 : ZIP64_END_BYTES + ZIP64_LOCATOR_BYTES;
    std::vector<uint8_t> vecEnd(uZip64 + END_RECORD_BYTES + uCommentLen, 0);
    if (uZip64 > 0) {
        uint8_t* pRecord = vecEnd.data();
        Put32(pRecord, ZIP64_END_SIGNATURE);
        Put64(pRecord + ZIP64_END_OFFSET_SIZE, ZIP64_END_BYTES - (ZIP64_END_OFFSET_SIZE + 8));
        Put16(pRecord + ZIP64_END_OFFSET_VERSION_MADE_BY, ZIP64_VERSION_NEEDED);
        Put16(pRecord + ZIP64_END_OFFSET_VERSION_NEEDED, ZIP64_VERSION_NEEDED);
        Put64(pRecord + ZIP64_END_OFFSET_DISK_ENTRIES, m_uEntryCount);
        Put64(pRecord + ZIP64_END_OFFSET_TOTAL_ENTRIES, m_uEntryCount);
        Put64(pRecord + ZIP64_END_OFFSET_CENTRAL_SIZE, uCentralSize);
        Put64(pRecord + ZIP64_END_OFFSET_CENTRAL_OFFSET, uCentralOffset);
        uint8_t* pLocator = pRecord + ZIP64_END_BYTES;
        Put32(pLocator, ZIP64_LOCATOR_SIGNATURE);
        Put64(pLocator + ZIP64_LOCATOR_OFFSET_END, m_uArchiveEnd);
        Put32(pLocator + ZIP64_LOCATOR_OFFSET_DISK_COUNT, 1);
    }
    uint8_t* pEnd = vecEnd.data() + uZip64;
    const uint32_t uCount = bCountFits ? static_cast<uint32_t>(m_uEntryCount) : ZIP_MAX_LENGTH;
    Put32(pEnd, END_RECORD_SIGNATURE);
    Put16(pEnd + END_OFFSET_DISK_ENTRIES, uCount);
    Put16(pEnd + END_OFFSET_TOTAL_ENTRIES, uCount);
    Put32(pEnd + END_OFFSET_CENTRAL_SIZE, bSizeFits ? static_cast<uint32_t>(uCentralSize) : ZIP_MAX_SIZE);
    Put32(pEnd + END_OFFSET_CENTRAL_OFFSET, bOffsetFits ? static_cast<uint32_t>(uCentralOffset) : ZIP_MAX_SIZE);
    Put16(pEnd + END_OFFSET_COMMENT_LENGTH, static_cast<uint32_t>(uCommentLen));
    std::memcpy(pEnd + END_RECORD_BYTES, pszComment, uCommentLen);
    WriteArchive(vecEnd.data(), static_cast<uint32_t>(vecEnd.size()));
    FlushWrites();
    if (!m_pending.Commit()) ThrowZipError(ZE_ERRNO);
}

void CZipFile::AppendCentralData(const void* pData, uint32_t uSize) {
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    if (m_pFirstBlock == nullptr) {
        m_pFirstBlock = new CentralDirBlock;
        m_pFirstBlock->pNext = nullptr;
        m_pFirstBlock->uFree = CentralDirBlock::DATA_BYTES;
        m_pFirstBlock->uUsed = 0;
        m_pFirstBlock->pData = m_pFirstBlock->aData;
        m_pLastBlock = m_pFirstBlock;
    }
    while (uSize > 0) {
        if (m_pLastBlock->uFree == 0) {
            CentralDirBlock* pBlock = new CentralDirBlock;
            pBlock->pNext = nullptr;
            pBlock->uFree = CentralDirBlock::DATA_BYTES;
            pBlock->uUsed = 0;
            pBlock->pData = pBlock->aData;
            m_pLastBlock->pNext = pBlock;
            m_pLastBlock = pBlock;
        }
        const uint32_t uCopy = uSize < m_pLastBlock->uFree ? uSize : m_pLastBlock->uFree;
        std::memcpy(m_pLastBlock->pData + m_pLastBlock->uUsed, pBytes, uCopy);
        m_pLastBlock->uUsed += uCopy;
        m_pLastBlock->uFree -= uCopy;
        pBytes += uCopy;
        uSize -= uCopy;
    }
}

uint64_t CZipFile::WriteCentralDir() {
    uint64_t uTotal = 0;
    for (CentralDirBlock* pBlock = m_pFirstBlock; pBlock != nullptr; pBlock = pBlock->pNext) {
        if (pBlock->uUsed == 0) continue;
        WriteArchive(pBlock->pData, pBlock->uUsed);
        uTotal += pBlock->uUsed;
    }
    return uTotal;
}

void CZipFile::WriteArchive(const void* pData, uint32_t uSize) {
    if (uSize > WRITE_BUFFER_BYTES - m_uBuffered) FlushWrites();
    if (uSize >= WRITE_BUFFER_BYTES) {
        if (!m_file.Write(pData, uSize)) FailDisk();
    } else {
        std::memcpy(m_pWriteBuffer.get() + m_uBuffered, pData, uSize);
        m_uBuffered += uSize;
    }
    m_uArchiveEnd += uSize;
}

void CZipFile::FlushWrites() {
    if (m_uBuffered == 0) return;
    if (!m_file.Write(m_pWriteBuffer.get(), m_uBuffered)) FailDisk();
    m_uBuffered = 0;
}

void CZipFile::PatchArchive(uint64_t uOffset, const uint8_t* pBytes, uint32_t uSize) {
    // A record is buffered whole or written whole, so the patched bytes are all in one place.
    const uint64_t uDiskEnd = m_uArchiveEnd - m_uBuffered;
    if (uOffset >= uDiskEnd) {
        std::memcpy(m_pWriteBuffer.get() + (uOffset - uDiskEnd), pBytes, uSize);
        return;
    }
    if (m_file.Seek(static_cast<int64_t>(uOffset), FILE_BEGIN) != uOffset || !m_file.Write(pBytes, uSize) ||
        m_file.Seek(static_cast<int64_t>(uDiskEnd), FILE_BEGIN) != uDiskEnd)
        FailDisk();
}

void CZipFile::FailDisk() {
    m_uBuffered = 0;
    ThrowZipError(ZE_ERRNO);
}

void CZipFile::FlushOutput() {
    const uint32_t uPending = OUT_BUFFER_BYTES - m_deflater.m_uAvailOut;
    if (uPending > 0) {
        if (!m_bZip64Sizes && uPending >= ZIP_MAX_SIZE - m_uEntryOut) ThrowZipError(ZE_BAD_CALL, GREW_PAST_4_GIB);
        WriteArchive(m_pOutBuffer.get(), uPending);
        m_uEntryOut += uPending;
    }
    m_deflater.m_pNextOut = m_pOutBuffer.get();
    m_deflater.m_uAvailOut = OUT_BUFFER_BYTES;
}

void CZipFile::FreeCentralDir() {
    while (m_pFirstBlock != nullptr) {
        CentralDirBlock* pNext = m_pFirstBlock->pNext;
        delete m_pFirstBlock;
        m_pFirstBlock = pNext;
    }
    m_pLastBlock = nullptr;
}
