// FailureReport.cpp: the observer's account of a failure.
#include "interface/FailureReport.h"

#include "foundation/ZUBaseFile.h"

namespace ZipInterface {

namespace {

void Tell(CFolderPackObserver* pObserver, const Failure& failure) {
    try {
        pObserver->OnFailure(failure);
    } catch (...) {
        // The failure goes on to the caller all the same.
    }
}

}  // namespace

void ReportFailure(CFolderPackObserver* pObserver, const CZipException& ex, const char* pszArchive) {
    if (pObserver == nullptr || ex.m_nCause == CZipException::CauseCancelled) return;
    try {
        Failure failure;
        failure.nCause = ex.m_nCause;
        failure.strArchivePath = pszArchive != nullptr ? pszArchive : "";
        const RaisedFailure& raised = LastRaisedFailure();
        failure.strPath = !raised.strPath.empty() ? raised.strPath
                          : !ex.m_strFilePath.empty() ? ex.m_strFilePath
                                                      : failure.strArchivePath;
        failure.uSystemError = raised.uSystemError;
        failure.strSystemReason = raised.strSystemReason;
        Tell(pObserver, failure);
    } catch (...) {
        // No memory for the account: the failure itself still reaches the caller.
    }
}

void ReportOutOfMemory(CFolderPackObserver* pObserver, const char* pszArchive) {
    if (pObserver == nullptr) return;
    try {
        Failure failure;
        failure.nCause = CZipException::CauseMemoryError;
        failure.strArchivePath = pszArchive != nullptr ? pszArchive : "";
        failure.strPath = failure.strArchivePath;
        failure.uSystemError = 0;
        Tell(pObserver, failure);
    } catch (...) {
    }
}

}  // namespace ZipInterface
