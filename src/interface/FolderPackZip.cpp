// FolderPackZip.cpp: staging files for Zip, and Zip itself: copy the staged files, then pack.
#include <new>
#include <string>

#include "FolderPack.h"
#include "foundation/Path.h"
#include "foundation/Reporter.h"
#include "foundation/ZUBaseFile.h"
#include "interface/FailureReport.h"
#include "interface/InstanceState.h"
#include "platform/Win32.h"
#include "writer/Zip.h"

namespace ZipInterface {

namespace {

// Creates every level of strSubFolder below strBase and returns the target folder with a
// separator at its end. Failures are left to the copy, which then fails as well.
std::string MakeTargetFolder(const std::string& strBase, const std::string& strSubFolder) {
    if (strSubFolder.size() < 2) return strBase + "\\";
    for (size_t uPos = 1; uPos < strSubFolder.size(); ++uPos) {
        if (IsPathSeparator(strSubFolder[uPos])) CreateDirectoryA((strBase + strSubFolder.substr(0, uPos)).c_str(), NULL);
    }
    CreateDirectoryA((strBase + strSubFolder).c_str(), NULL);
    return IsPathSeparator(strSubFolder.back()) ? strBase + strSubFolder : strBase + strSubFolder + "\\";
}

bool IsMissing(DWORD dwError) { return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND; }

// Copies a staged file to strTarget. False when there is nothing to copy (the file is missing,
// a link to nothing, or a folder now), with the last error telling why in the system's words; a
// copy that fails for any other reason raises, naming the staged file.
bool CopyStagedFile(const StagedFile& record, const std::string& strTarget) {
    const char* pszSource = record.strSourcePath.c_str();
    // A search reports a link itself, so a dangling one shows only in the copy's failure.
    const DWORD dwAttributes = GetFileAttributesA(pszSource);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES && IsMissing(GetLastError())) return false;
    if (CopyFileA(pszSource, strTarget.c_str(), FALSE)) return true;
    const bool bGone = dwAttributes != INVALID_FILE_ATTRIBUTES &&
                       ((dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
                        ((dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsMissing(GetLastError())));
    if (!bGone) RaiseZipError(true, ZE_ERRNO, pszSource);
    return false;
}

}  // namespace

void CFolderPack::AppendZipFile(const char* pszFilePath, const char* pszSubFolder) {
    if (pszFilePath == nullptr || pszFilePath[0] == '\0') return;
    StagedFile record;
    record.strSourcePath = pszFilePath;
    if (pszSubFolder != nullptr && IsPathSeparator(pszSubFolder[0])) {
        // Staged files are copied below the working directory and nowhere else.
        if (LeavesItsFolder(pszSubFolder)) return;
        record.strSubFolder = pszSubFolder;
    }
    m_pState->vecFiles.push_back(record);
}

bool CFolderPack::Zip(const char* pszSourceFolder, const char* pszZipFile) {
    if (pszSourceFolder == nullptr || pszSourceFolder[0] == '\0' || pszZipFile == nullptr ||
        pszZipFile[0] == '\0')
        return false;
    CFolderPackObserver* const pObserver = m_pState->pObserver;
    // A missing folder is not an empty one: no archive stands for it. The observer hears why.
    const DWORD dwSource = GetFileAttributesA(pszSourceFolder);
    if (dwSource == INVALID_FILE_ATTRIBUTES || (dwSource & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (dwSource != INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_DIRECTORY);
        ReportFailure(pObserver, CZipException::CauseErrno, pszZipFile, pszSourceFolder, GetLastError());
        return false;
    }

    try {
        CReporter reporter(pObserver, true, pszZipFile);
        // Staged files are only ever copied into a working directory, so make one if there is none.
        if (!m_pState->vecFiles.empty() && m_szTempDir[0] == '\0') GetTempDirectory(false);
        const std::string strWorkDir = m_szTempDir;
        for (const StagedFile& record : m_pState->vecFiles) {
            const std::string strTarget =
                MakeTargetFolder(strWorkDir, record.strSubFolder) + FileNameOf(record.strSourcePath);
            // The copy of an earlier Zip may have become read-only or hidden with its source; it
            // is replaced all the same, so the archive never holds a stale copy.
            const DWORD dwOld = GetFileAttributesA(strTarget.c_str());
            if (dwOld != INVALID_FILE_ATTRIBUTES && (dwOld & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                (dwOld & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
                SetFileAttributesA(strTarget.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (strWorkDir.empty()) RaiseZipError(true, ZE_ERRNO, record.strSourcePath.c_str());
            // A file staged once and gone since is no reason to fail every later Zip: its copy is
            // left out, and an earlier copy of it stays where it is.
            if (!CopyStagedFile(record, strTarget))
                reporter.LeftOut(LeftOutReason::StagedFileMissing, record.strSourcePath, false, 0, GetLastError());
        }

        CZip zip(pszSourceFolder, pszZipFile, pObserver);
        zip.SetLevel(m_pState->nLevel);
        zip.Compress();
    } catch (CZipException* pEx) {
        ReportFailure(pObserver, *pEx, pszZipFile);
        throw;
    } catch (const std::bad_alloc&) {
        ReportFailure(pObserver, CZipException::CauseMemoryError, pszZipFile, std::string(), 0);
        throw;
    }
    return true;
}

}  // namespace ZipInterface
