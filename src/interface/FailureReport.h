// FailureReport.h: telling the host's observer why a call failed, and running the calls that
// answer a failure with false.
#pragma once

#include <new>
#include <string>

#include "FolderPack.h"

namespace ZipInterface {

// Passes the failure to pObserver (null for none), with the file and the system's reason that
// its raise recorded; pszArchive is the archive the call was given. Says nothing of a cancel,
// which the observer asked for. Never throws.
void ReportFailure(CFolderPackObserver* pObserver, const CZipException& ex, const char* pszArchive);
// The same for a failure that raised nothing: of nCause, on strPath (the archive when empty),
// with the system's error uSystemError (0 for none), which must be the thread's last error.
void ReportFailure(CFolderPackObserver* pObserver, int nCause, const char* pszArchive, const std::string& strPath,
                   uint32_t uSystemError);

// Runs fnWork; false, with the failure reported, when it raised anything.
template <class Fn>
bool SucceedsOrReports(CFolderPackObserver* pObserver, const char* pszArchive, Fn&& fnWork) {
    try {
        fnWork();
        return true;
    } catch (CZipException* pEx) {
        ReportFailure(pObserver, *pEx, pszArchive);
        delete pEx;
    } catch (const std::bad_alloc&) {
        ReportFailure(pObserver, CZipException::CauseMemoryError, pszArchive, std::string(), 0);
    } catch (...) {
        // An observer's own exception: it knows of it already.
    }
    return false;
}

}  // namespace ZipInterface
