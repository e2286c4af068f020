// ZipException.cpp: the exception object that archive code raises by pointer.
#include "FolderPack.h"

CZipException::CZipException(bool bWriter, int nCause, const char* pszPath)
    : m_bWriter(bWriter), m_strFilePath(), m_nCause(nCause) {
    if (pszPath != nullptr) m_strFilePath = pszPath;
}

CZipException::~CZipException() {}
