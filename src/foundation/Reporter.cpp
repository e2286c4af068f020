// Reporter.cpp: progress, entries and what was left out, passed to the host's observer.
#include "foundation/Reporter.h"

#include "foundation/ZUBaseFile.h"
#include "platform/Win32.h"

using ZipInterface::Answer;

namespace {

const DWORD SYSTEM_REASON_CHARS = 256;

}  // namespace

CReporter::CReporter(ZipInterface::CFolderPackObserver* pObserver, bool bWriter, std::string strArchivePath)
    : m_pObserver(pObserver), m_bWriter(bWriter), m_strArchivePath(std::move(strArchivePath)), m_progress(),
      m_uReportedBytes(0), m_uAgainBytes(0) {}

void CReporter::Start(uint64_t uBytesTotal, uint32_t uEntriesTotal) {
    m_progress = ZipInterface::Progress();
    m_progress.uBytesTotal = uBytesTotal;
    m_progress.uEntriesTotal = uEntriesTotal;
    if (m_pObserver != nullptr) ReportProgress();
}

void CReporter::AddBytesAndReport(uint64_t uBytes) {
    m_progress.uBytesDone += uBytes;
    if (m_progress.uBytesDone - m_uReportedBytes >= PROGRESS_STEP_BYTES) ReportProgress();
}

bool CReporter::Consider(const ZipInterface::ArchiveEntry& entry) {
    if (m_pObserver == nullptr) return true;
    const Answer answer = m_pObserver->OnConsider(entry);
    Follow(answer);
    return answer != Answer::Skip;
}

void CReporter::AddBytesAgainAndReport(uint64_t uBytes) {
    m_uAgainBytes += uBytes;
    if (m_uAgainBytes >= PROGRESS_STEP_BYTES) ReportProgress();
}

void CReporter::EntryDone(const ZipInterface::ArchiveEntry& entry) {
    if (m_pObserver == nullptr) return;
    ++m_progress.uEntriesDone;
    Follow(m_pObserver->OnEntry(entry));
    ReportProgress();
}

std::string CReporter::SystemReason(uint32_t uSystemError) {
    char szReason[SYSTEM_REASON_CHARS] = "";
    GetSystemErrorTextA(uSystemError, szReason, SYSTEM_REASON_CHARS);
    return szReason;
}

void CReporter::LeftOut(ZipInterface::LeftOutReason reason, const std::string& strPath, bool bCounted, uint64_t uBytes,
                        uint32_t uSystemError, const std::string& strSystemReason) {
    if (m_pObserver == nullptr) return;
    ZipInterface::LeftOut leftOut;
    leftOut.reason = reason;
    leftOut.strPath = strPath;
    leftOut.uSystemError = uSystemError;
    if (uSystemError != 0) leftOut.strSystemReason = strSystemReason.empty() ? SystemReason(uSystemError) : strSystemReason;
    Follow(m_pObserver->OnLeftOut(leftOut));
    if (!bCounted) return;
    ++m_progress.uEntriesDone;
    m_progress.uBytesDone += uBytes;
    ReportProgress();
}

void CReporter::ReportProgress() {
    m_uReportedBytes = m_progress.uBytesDone;
    m_uAgainBytes = 0;
    Follow(m_pObserver->OnProgress(m_progress));
}

void CReporter::Follow(Answer answer) {
    if (answer == Answer::Cancel) RaiseZipError(m_bWriter, ZE_CANCELLED, m_strArchivePath.c_str());
}
