// Report.cpp: the last words of a command.
#include "Report.h"

#include <cstdio>

using ZipInterface::CFolderPack;

void ReportFailure(CFolderPack&, Operation operation, const CToolObserver& observer, const std::string& strArchive) {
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
    // The library names the entry a failure concerns; only a damage needs it said.
    const std::string strEntry = DamageText(failure.nCause) != nullptr ? failure.strEntryName : std::string();
    PrintError(FailureText(operation, failure, strArchive, strEntry));
}

int Finish(const CToolObserver& observer, bool bQuiet, const std::string& strSummary) {
    if (!bQuiet) {
        std::string strLine = strSummary;
        if (observer.LeftOutCount() > 0) strLine += "; " + std::to_string(observer.LeftOutCount()) + " left out";
        std::printf("%s\n", strLine.c_str());
    }
    return observer.LeftOutCount() > 0 ? Exit::LeftOut : Exit::Done;
}
