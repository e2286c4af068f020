// FolderPackUnZip.cpp: unpacking an archive through the exported object, and restoring single files.
#include <cstring>
#include <string>

#include "FolderPack.h"
#include "foundation/Path.h"
#include "interface/FailureReport.h"
#include "interface/InstanceState.h"
#include "platform/Win32.h"
#include "reader/ArchiveCheck.h"
#include "reader/UnZip.h"

namespace ZipInterface {

namespace {

// True when strPath, with its links resolved, lies inside the folder strFolder.
bool LiesBelow(const std::string& strPath, const std::string& strFolder) {
    const std::string strFinal = FinalPath(strPath);
    std::string strFinalFolder = FinalPath(strFolder);
    if (strFinal.empty() || strFinalFolder.empty()) return false;
    if (strFinalFolder.back() != '/') strFinalFolder += '/';
    return strFinal.compare(0, strFinalFolder.size(), strFinalFolder) == 0;
}

// SetThreads' count for one call: 0 is every processor the process may use.
unsigned ThreadsOf(const InstanceState& state) {
    return state.uThreads != 0 ? state.uThreads : GetUsableProcessorCount();
}

}  // namespace

bool CFolderPack::UnZip(const char* pszZipFile, const char* pszDestFolder) {
    std::string strDest;
    if (!pszDestFolder || !*pszDestFolder) {
        if (m_szTempDir[0]) {
            // The archive must not go with the working directory it lies in, to be missed by
            // its own extraction: such a call is refused before anything is removed.
            if (pszZipFile && LiesBelow(pszZipFile, m_szTempDir)) {
                ReportFailure(m_pState->pObserver, CZipException::CauseBadCall, pszZipFile, std::string(), 0);
                return false;
            }
            ClearTempDirectory();
        }
        const char* pszTemp = GetTempDirectory(false);
        // Without a folder of our own, the joined paths would start at the root.
        if (!pszTemp || !*pszTemp) {
            // Named by the folder it was to be made in.
            const DWORD dwError = GetLastError();
            char szBase[MAX_PATH + 1] = "";
            GetTempPathA(sizeof szBase, szBase);
            ReportFailure(m_pState->pObserver, CZipException::CauseErrno, pszZipFile, szBase, dwError);
            return false;
        }
        strDest = pszTemp;
    } else {
        strDest = pszDestFolder;
    }
    // A null archive fails like a missing one.
    CUnZip unzip(pszZipFile ? pszZipFile : "", strDest, m_pState->pObserver, ThreadsOf(*m_pState));
    unzip.SetReplacePolicy(m_pState->replacePolicy);
    return SucceedsOrReports(m_pState->pObserver, pszZipFile, [&] { unzip.Extract(); });
}

void CFolderPack::SetObserver(CFolderPackObserver* pObserver) { m_pState->pObserver = pObserver; }

void CFolderPack::SetLevel(int nLevel) { m_pState->nLevel = nLevel < 0 ? 0 : nLevel > 9 ? 9 : nLevel; }

void CFolderPack::SetReplacePolicy(ReplacePolicy policy) { m_pState->replacePolicy = policy; }

void CFolderPack::SetThreads(unsigned uThreads) { m_pState->uThreads = uThreads; }

bool CFolderPack::List(const char* pszZipFile, std::vector<ArchiveEntry>& vecEntries) {
    const bool bListed = SucceedsOrReports(m_pState->pObserver, pszZipFile, [&] {
        CArchiveCheck check(pszZipFile ? pszZipFile : "", m_pState->pObserver);
        check.List(vecEntries);
    });
    // Part of a list would pass for all of it.
    if (!bListed) vecEntries.clear();
    return bListed;
}

bool CFolderPack::List(const char* pszZipFile, std::vector<ArchiveEntry>& vecEntries, std::string& strComment) {
    const bool bListed = SucceedsOrReports(m_pState->pObserver, pszZipFile, [&] {
        CArchiveCheck check(pszZipFile ? pszZipFile : "", m_pState->pObserver);
        check.List(vecEntries, &strComment);
    });
    if (!bListed) {
        vecEntries.clear();
        strComment.clear();
    }
    return bListed;
}

bool CFolderPack::Test(const char* pszZipFile) {
    return SucceedsOrReports(m_pState->pObserver, pszZipFile, [&] {
        CArchiveCheck check(pszZipFile ? pszZipFile : "", m_pState->pObserver, ThreadsOf(*m_pState));
        check.Test();
    });
}

bool CFolderPack::RestoreZipFile(const char* pszNewFileName, const char* pszRelativePath) {
    if (!pszNewFileName || !*pszNewFileName || !m_szTempDir[0]) return false;
    const std::string strTempDir = m_szTempDir;
    std::string strSource;
    // A relative path may name nothing outside the working directory.
    if (pszRelativePath && LeavesItsFolder(pszRelativePath)) return false;
    if (pszRelativePath && IsPathSeparator(pszRelativePath[0]) && IsFileExists(strTempDir + pszRelativePath)) {
        strSource = strTempDir + pszRelativePath;
    } else {
        const char* pszLast = nullptr;
        for (const char* p = pszNewFileName; *p; ++p)
            if (IsPathSeparator(*p)) pszLast = p;
        if (!pszLast) return false;
        strSource = JoinPath(strTempDir, pszLast + 1);
        if (!IsFileExists(strSource)) return false;
    }
    return CopyFileA(strSource.c_str(), pszNewFileName, FALSE) != FALSE;
}

}  // namespace ZipInterface
