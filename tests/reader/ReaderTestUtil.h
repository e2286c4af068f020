// ReaderTestUtil.h: small helpers shared by the reader tests.
#pragma once

#include <string>

#include "FolderPack.h"
#include "support/TempDir.h"

// Runs fn and gives the cause of the CZipException* it raised (deleting it), 0 when none.
template <class Fn>
int CauseOf(Fn fn) {
    try {
        fn();
    } catch (CZipException* pEx) {
        const int nCause = pEx->m_nCause;
        delete pEx;
        return nCause;
    }
    return 0;
}

// Writes strZip into dir as "a.zip" and returns its path.
inline std::string WriteArchive(const TempDir& dir, const std::string& strZip) {
    const std::string strPath = dir / "a.zip";
    WriteTextFile(strPath, strZip);
    return strPath;
}
