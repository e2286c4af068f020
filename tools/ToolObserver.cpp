// ToolObserver.cpp: the callbacks; each also asks whether a signal wants the work stopped.
#include "ToolObserver.h"

#include <cstdio>
#include <utility>

#include "Interrupt.h"

using ZipInterface::Answer;

namespace {

// The library's code for a path that is no regular file (ERROR_BAD_FILE_TYPE): a device, a pipe
// or a socket where an archive was to be made.
const uint32_t SYSTEM_BAD_FILE_TYPE = 222;

}  // namespace

CToolObserver::CToolObserver(Operation operation, bool bVerbose, CProgressLine& progressLine, std::string strDest)
    : m_operation(operation), m_bVerbose(bVerbose), m_bStdoutIsTerminal(IsTerminal(stdout)),
      m_progressLine(progressLine), m_strDest(std::move(strDest)), m_bCancelled(false), m_uEntries(0),
      m_uEntryBytes(0), m_uLeftOut(0), m_bFailed(false), m_failure(), m_choice(),
      m_replacePolicy(ZipInterface::ReplacePolicy::Always) {}

Answer CToolObserver::Reply() {
    if (Interrupted()) m_bCancelled = true;
    return m_bCancelled ? Answer::Cancel : Answer::Continue;
}

void CToolObserver::MakeRoomOnStdout() {
    if (m_bStdoutIsTerminal) m_progressLine.Clear();
}

Answer CToolObserver::OnProgress(const ZipInterface::Progress& progress) {
    m_progressLine.Update(progress);
    return Reply();
}

Answer CToolObserver::OnEntry(const ZipInterface::ArchiveEntry& entry) {
    ++m_uEntries;
    m_uEntryBytes += entry.uSize;
    if (m_bVerbose) {
        MakeRoomOnStdout();
        const char* pszName = entry.strName.c_str();
        switch (m_operation) {
            case Operation::Zip:
                // As zip words it: a stored file saved nothing, whatever its ratio would say.
                if (entry.bFolder || entry.uMethod == 0)
                    std::printf("  adding: %s (stored 0%%)\n", pszName);
                else
                    std::printf("  adding: %s (deflated %d%%)\n", pszName,
                                CompressionRatio(entry.uSize, entry.uCompressedSize));
                break;
            case Operation::Unzip:
                std::printf("%s %s\n", entry.bFolder ? "   creating:" : entry.uMethod == 0 ? " extracting:" : "  inflating:",
                            pszName);
                break;
            case Operation::Test:
            case Operation::List:
                std::printf("    testing: %s  OK\n", pszName);
                break;
        }
    }
    return Reply();
}

Answer CToolObserver::OnLeftOut(const ZipInterface::LeftOut& leftOut) {
    // A zip over an earlier archive in its own source meets that archive: skipping it is what a
    // re-pack means, no omission to warn of; -v names it.
    if (m_operation == Operation::Zip && leftOut.reason == ZipInterface::LeftOutReason::ArchiveItself) {
        if (m_bVerbose) {
            MakeRoomOnStdout();
            std::printf("  skipping: %s (the archive itself)\n", leftOut.strPath.c_str());
        }
        return Reply();
    }
    ++m_uLeftOut;
    m_progressLine.Clear();
    // Before the warning on stderr, what -v wrote on stdout must be out, to keep the order.
    std::fflush(stdout);
    std::string strText = LeftOutText(leftOut, m_strDest);
    if (leftOut.reason == ZipInterface::LeftOutReason::KeptExisting && m_replacePolicy == ZipInterface::ReplacePolicy::IfNewer)
        strText += ", no older than the entry";
    PrintWarning(strText);
    return Reply();
}

Answer CToolObserver::OnConsider(const ZipInterface::ArchiveEntry& entry) {
    const Answer answer = Reply();
    if (answer != Answer::Continue) return answer;
    return m_choice.Takes(entry) ? Answer::Continue : Answer::Skip;
}

void CToolObserver::OnFailure(const ZipInterface::Failure& failure) {
    m_bFailed = true;
    m_failure = failure;
    // Windows' words for the code speak of a blocked download; the tool says what it means.
    if (failure.nCause == CZipException::CauseErrno && failure.uSystemError == SYSTEM_BAD_FILE_TYPE)
        m_failure.strSystemReason = "not a regular file";
}
