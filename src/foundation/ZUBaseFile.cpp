// ZUBaseFile.cpp: the archive objects' error channel and the release of their zlib blocks.
#include "foundation/ZUBaseFile.h"

#include <cstdlib>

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

void RaiseZipError(bool bWriter, int nStatus, const char* pszPath) {
    throw new CZipException(bWriter, CauseFromStatus(nStatus), pszPath);
}

void CZUBaseFile::ThrowZipError(int nStatus) {
    if (!m_strArchiveName.empty()) RaiseZipError(m_bWriter, nStatus, m_strArchiveName.c_str());
    // Else only an open file names the archive: a failed open or a closed file has no path to trust.
    std::string strPath;
    if (m_pArchiveFile != nullptr && m_pArchiveFile->IsOpen()) strPath = m_pArchiveFile->GetFilePath();
    RaiseZipError(m_bWriter, nStatus, strPath.c_str());
}
