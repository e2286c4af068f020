// ZUBaseFile.cpp: the archive objects' error channel and the release of their zlib blocks.
#include "foundation/ZUBaseFile.h"

#include <cstdlib>

#include "platform/Win32.h"

#include "foundation/Compression.h"

static_assert(static_cast<int>(ZE_ERRNO) == static_cast<int>(ZS_ERRNO),
              "the archive code's own file errors share zlib's status");

int CauseFromStatus(int nStatus) {
    switch (nStatus) {
    case ZS_STREAM_END: return CZipException::CauseStreamEnd;
    case ZS_NEED_DICT: return CZipException::CauseNeedDictionary;
    case ZS_ERRNO: return CZipException::CauseErrno;
    case ZS_STREAM_ERROR: return CZipException::CauseStreamError;
    case ZS_DATA_ERROR: return CZipException::CauseDataError;
    case ZS_MEM_ERROR: return CZipException::CauseMemoryError;
    case ZS_BUF_ERROR: return CZipException::CauseBufferError;
    case ZS_VERSION_ERROR: return CZipException::CauseVersionError;
    case ZE_BAD_CALL: return CZipException::CauseBadCall;
    case ZE_BAD_ARCHIVE: return CZipException::CauseBadArchive;
    case ZE_BAD_CRC: return CZipException::CauseBadCrc;
    case ZE_NOT_ARCHIVE: return CZipException::CauseNotArchive;
    case ZE_CANCELLED: return CZipException::CauseCancelled;
    case ZE_UNSUPPORTED: return CZipException::CauseUnsupported;
    default: return CZipException::CauseGeneric;
    }
}

// The derived class points m_pArchiveFile at its own file and says whether it writes.
CZUBaseFile::CZUBaseFile() : m_vecTrackedBlocks(), m_pArchiveFile(nullptr), m_bWriter(false), m_strArchiveName() {}

// Runs after the derived class is gone, so a stream it never ended is released here without
// zlib, whose stream state may already be half torn down.
CZUBaseFile::~CZUBaseFile() {
    for (void* pBlock : m_vecTrackedBlocks) {
        if (pBlock != nullptr) std::free(pBlock);
    }
    m_vecTrackedBlocks.clear();
    m_vecTrackedBlocks.shrink_to_fit();
}

namespace {

// Made on the first raise of a thread, so that loading the library runs nothing for it.
RaisedFailure& ThreadFailure() {
    thread_local RaisedFailure failure;
    return failure;
}

const DWORD SYSTEM_REASON_CHARS = 256;

}  // namespace

const RaisedFailure& LastRaisedFailure() { return ThreadFailure(); }

void AdoptRaisedFailure(const RaisedFailure& failure) { ThreadFailure() = failure; }

void RaiseZipError(bool bWriter, int nStatus, const char* pszPath, const char* pszFailedPath, const char* pszWhat,
                   const std::string& strEntry) {
    // Read first: whatever the record's memory costs may touch the last error.
    const DWORD dwError = nStatus == ZE_ERRNO ? GetLastError() : NO_ERROR;
    char szReason[SYSTEM_REASON_CHARS] = "";
    if (dwError != NO_ERROR) GetSystemErrorTextA(dwError, szReason, SYSTEM_REASON_CHARS);
    RaisedFailure& failure = ThreadFailure();
    failure.strPath = pszFailedPath != nullptr ? pszFailedPath : "";
    failure.uSystemError = dwError;
    failure.strSystemReason = dwError != NO_ERROR || pszWhat == nullptr ? szReason : pszWhat;
    failure.strEntryName = strEntry;
    throw new CZipException(bWriter, CauseFromStatus(nStatus), pszPath);
}

std::string CZUBaseFile::ArchivePathForErrors() const {
    if (!m_strArchiveName.empty()) return m_strArchiveName;
    // Else only an open file names the archive: a failed open or a closed file has no path to trust.
    if (m_pArchiveFile != nullptr && m_pArchiveFile->IsOpen()) return m_pArchiveFile->GetFilePath();
    return std::string();
}

void CZUBaseFile::ThrowZipError(int nStatus, const char* pszWhat) {
    RaiseZipError(m_bWriter, nStatus, ArchivePathForErrors().c_str(), nullptr, pszWhat, m_strEntryForErrors);
}

void CZUBaseFile::ThrowFileError(const std::string& strFailedPath) {
    RaiseZipError(m_bWriter, ZE_ERRNO, ArchivePathForErrors().c_str(), strFailedPath.c_str(), nullptr,
                  m_strEntryForErrors);
}
