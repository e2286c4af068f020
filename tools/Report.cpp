// Report.cpp: the last words of a command.
#include "Report.h"

#include <cstdio>
#include <vector>

using ZipInterface::ArchiveEntry;
using ZipInterface::CFolderPack;

namespace {

// The entry at uIndex in the archive's order, or empty when the records do not list it.
std::string EntryAt(CFolderPack& pack, const std::string& strArchive, uint32_t uIndex) {
    std::vector<ArchiveEntry> vecEntries;
    pack.SetObserver(nullptr);
    if (!pack.List(strArchive.c_str(), vecEntries) || uIndex >= vecEntries.size()) return std::string();
    return vecEntries[uIndex].strName;
}

}  // namespace

void ReportFailure(CFolderPack& pack, Operation operation, const CToolObserver& observer,
                   const std::string& strArchive) {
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
    std::string strEntry;
    // List reads no data, so its damage lies in the records, which cannot be listed again.
    if ((operation == Operation::Unzip || operation == Operation::Test) && DamageText(failure.nCause) != nullptr)
        strEntry = EntryAt(pack, strArchive, observer.EntriesReported());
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
