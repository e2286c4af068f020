// Report.cpp: the last words of a command.
#include "Report.h"

#include <cstdio>
#include <vector>

void ReportFailure(Operation operation, const CToolObserver& observer, const std::string& strArchive) {
    std::fflush(stdout);
    if (observer.Cancelled()) {
        PrintError("cancelled");
        return;
    }
    if (!observer.Failed()) {
        PrintError(strArchive + ": failed without a reason given");
        return;
    }
    const ZipInterface::Failure& failure = observer.LastFailure();
    // The library names the entry a failure concerns; only a damage, or what is not read, needs it said.
    const bool bOfEntry = DamageText(failure.nCause) != nullptr || failure.nCause == CZipException::CauseUnsupported;
    const std::string strEntry = bOfEntry ? failure.strEntryName : std::string();
    PrintError(FailureText(operation, failure, strArchive, strEntry));
}

size_t WarnUnmatched(const CToolObserver& observer) {
    const std::vector<std::string> vecUnmatched = observer.Choice().Unmatched();
    std::fflush(stdout);
    for (const std::string& strPattern : vecUnmatched) PrintWarning("no entry matched " + strPattern);
    return vecUnmatched.size();
}

int Finish(const CToolObserver& observer, bool bQuiet, const std::string& strSummary) {
    const size_t uUnmatched = WarnUnmatched(observer);
    if (!bQuiet) {
        std::string strLine = strSummary;
        if (observer.LeftOutCount() > 0) strLine += "; " + std::to_string(observer.LeftOutCount()) + " left out";
        if (uUnmatched > 0) strLine += "; " + Count(uUnmatched, "pattern", "patterns") + " matched nothing";
        std::printf("%s\n", strLine.c_str());
    }
    return observer.LeftOutCount() > 0 || uUnmatched > 0 ? Exit::LeftOut : Exit::Done;
}
