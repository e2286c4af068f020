// Reporter.h: the archive code's calls to the host's observer, each a test of one pointer when
// there is none.
#pragma once

#include <cstdint>
#include <string>

#include "FolderPack.h"

class CReporter {
public:
    // Within an entry, progress is reported after this many bytes more; below it each call would
    // cost the host more than the work it reports.
    static const uint64_t PROGRESS_STEP_BYTES = 262144;

    // pObserver may be null. A cancel raises CauseCancelled naming strArchivePath.
    CReporter(ZipInterface::CFolderPackObserver* pObserver, bool bWriter, std::string strArchivePath);

    bool IsOn() const { return m_pObserver != nullptr; }

    // The totals, known before the work starts; reports the progress at 0.
    void Start(uint64_t uBytesTotal, uint32_t uEntriesTotal);
    // Bytes of the current entry done.
    void AddBytes(uint64_t uBytes) {
        if (m_pObserver != nullptr) AddBytesAndReport(uBytes);
    }
    // Bytes of the current entry read a second time (a file stored once Deflate did not shrink
    // it): counted as done already, but the progress is reported again every step, so that the
    // host can still cancel.
    void AddBytesAgain(uint64_t uBytes) {
        if (m_pObserver != nullptr) AddBytesAgainAndReport(uBytes);
    }
    // Asks the host whether an item is to be worked on (OnConsider): false when it answered Skip;
    // raises the cancel. True without an observer.
    bool Consider(const ZipInterface::ArchiveEntry& entry);
    // An entry done, with its bytes counted through AddBytes already; only with an observer.
    void EntryDone(const ZipInterface::ArchiveEntry& entry);
    // Something left out. bCounted when it is one of the totals' entries, whose uBytes then count
    // as done; uSystemError 0 when the system gave no reason. strSystemReason: its words as
    // SystemReason took them where the failure happened; empty to take them here.
    void LeftOut(ZipInterface::LeftOutReason reason, const std::string& strPath, bool bCounted, uint64_t uBytes,
                 uint32_t uSystemError, const std::string& strSystemReason = std::string());
    // The system's words for uSystemError, which are the most telling on the thread that met it
    // just after: for a report made later, or on another thread.
    static std::string SystemReason(uint32_t uSystemError);

private:
    void AddBytesAndReport(uint64_t uBytes);
    void AddBytesAgainAndReport(uint64_t uBytes);
    void ReportProgress();
    // Raises the cancel when the host answered so.
    void Follow(ZipInterface::Answer answer);

    ZipInterface::CFolderPackObserver* m_pObserver;
    bool m_bWriter;
    std::string m_strArchivePath;
    ZipInterface::Progress m_progress;
    uint64_t m_uReportedBytes;   // m_progress.uBytesDone when progress was last reported
    uint64_t m_uAgainBytes;      // bytes read again since progress was last reported
};
