// FailureReport.cpp: the observer's account of a failure.
#include "interface/FailureReport.h"

#include "foundation/ZUBaseFile.h"
#include "platform/Win32.h"

namespace ZipInterface {

namespace {

const DWORD SYSTEM_REASON_CHARS = 256;

// Never throws: a failure goes on to the caller whatever its account costs.
void Tell(CFolderPackObserver* pObserver, int nCause, const char* pszArchive, const std::string& strPath,
          uint32_t uSystemError, const std::string& strReason, const std::string& strEntry) {
    try {
        Failure failure;
        failure.nCause = nCause;
        failure.strArchivePath = pszArchive != nullptr ? pszArchive : "";
        failure.strPath = !strPath.empty() ? strPath : failure.strArchivePath;
        failure.uSystemError = uSystemError;
        failure.strSystemReason = strReason;
        failure.strEntryName = strEntry;
        pObserver->OnFailure(failure);
    } catch (...) {
    }
}

}  // namespace

void ReportFailure(CFolderPackObserver* pObserver, const CZipException& ex, const char* pszArchive) {
    if (pObserver == nullptr || ex.m_nCause == CZipException::CauseCancelled) return;
    const RaisedFailure& raised = LastRaisedFailure();
    Tell(pObserver, ex.m_nCause, pszArchive, !raised.strPath.empty() ? raised.strPath : ex.m_strFilePath,
         raised.uSystemError, raised.strSystemReason, raised.strEntryName);
}

void ReportFailure(CFolderPackObserver* pObserver, int nCause, const char* pszArchive, const std::string& strPath,
                   uint32_t uSystemError) {
    if (pObserver == nullptr) return;
    char szReason[SYSTEM_REASON_CHARS] = "";
    if (uSystemError != 0) GetSystemErrorTextA(uSystemError, szReason, SYSTEM_REASON_CHARS);
    Tell(pObserver, nCause, pszArchive, strPath, uSystemError, szReason, std::string());
}

}  // namespace ZipInterface
