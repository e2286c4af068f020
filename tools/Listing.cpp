// Listing.cpp: list, a table in unzip -l's columns (-v: unzip -v's), with a totals line; with -q
// the entries' lines alone, as unzip -lqq gives them, for scripts.
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Checks.h"
#include "Commands.h"
#include "EntryChoice.h"
#include "Interrupt.h"
#include "Messages.h"
#include "ProgressLine.h"
#include "Report.h"
#include "ToolObserver.h"

using ZipInterface::ArchiveEntry;

namespace {

// "2024-01-01 12:34", as the entry's DOS time reads; dashes for an entry without a time.
std::string DateTime(int64_t tModified) {
    if (tModified == 0) return "---------- -----";
    const std::time_t t = static_cast<std::time_t>(tModified);
    const std::tm* pLocal = std::localtime(&t);
    if (pLocal == nullptr) return "---------- -----";
    char szText[32];
    std::strftime(szText, sizeof(szText), "%Y-%m-%d %H:%M", pLocal);
    return szText;
}

// '*' in the space before the name of an encrypted entry, which is listed but never read.
char Mark(const ArchiveEntry& entry) { return entry.bEncrypted ? '*' : ' '; }

void PrintShort(const std::vector<ArchiveEntry>& vecEntries, bool bQuiet) {
    if (!bQuiet)
        std::printf("  Length      Date    Time    Name\n"
                    "---------  ---------- -----   ----\n");
    uint64_t uTotal = 0;
    for (const ArchiveEntry& entry : vecEntries) {
        std::printf("%9" PRIu64 "  %s %c %s\n", entry.uSize, DateTime(entry.tModified).c_str(), Mark(entry),
                    entry.strName.c_str());
        uTotal += entry.uSize;
    }
    if (bQuiet) return;
    std::printf("---------                     -------\n"
                "%9" PRIu64 "                     %s\n",
                uTotal, Count(vecEntries.size(), "entry", "entries").c_str());
}

void PrintLong(const std::vector<ArchiveEntry>& vecEntries, bool bQuiet) {
    if (!bQuiet)
        std::printf(" Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
                    "--------  ------  ------- ---- ---------- ----- --------  ----\n");
    uint64_t uTotal = 0;
    uint64_t uCompressed = 0;
    for (const ArchiveEntry& entry : vecEntries) {
        std::printf("%8" PRIu64 "  %-6s %8" PRIu64 " %3d%% %s %08" PRIx32 "%c %s\n", entry.uSize,
                    MethodText(entry.uMethod).c_str(), entry.uCompressedSize,
                    CompressionRatio(entry.uSize, entry.uCompressedSize), DateTime(entry.tModified).c_str(),
                    entry.uCrc32, Mark(entry), entry.strName.c_str());
        uTotal += entry.uSize;
        uCompressed += entry.uCompressedSize;
    }
    if (bQuiet) return;
    std::printf("--------          -------  ---                            -------\n"
                "%8" PRIu64 "         %8" PRIu64 " %3d%%                            %s\n",
                uTotal, uCompressed, CompressionRatio(uTotal, uCompressed),
                Count(vecEntries.size(), "entry", "entries").c_str());
}

}  // namespace

int RunList(ZipInterface::CFolderPack& pack, const Arguments& args) {
    const std::string& strArchive = args.vecOperands[0];
    if (!CheckArchiveToRead(strArchive)) return Exit::Failed;

    // List reads only the records; no progress to show, but the failure's account to keep.
    CProgressLine progressLine(false);
    CToolObserver observer(Operation::List, false, progressLine, std::string());
    observer.ChooseBy(CEntryChoice::OfEntries(args.vecPatterns));
    pack.SetObserver(&observer);
    std::vector<ArchiveEntry> vecEntries;
    std::string strComment;
    const bool bListed = pack.List(strArchive.c_str(), vecEntries, strComment);
    pack.SetObserver(nullptr);
    if (Interrupted()) {
        PrintError("cancelled");
        return Exit::Failed;
    }
    if (!bListed) {
        ReportFailure(Operation::List, observer, strArchive);
        return Exit::Failed;
    }
    if (!args.bQuiet) std::printf("Archive:  %s\n", strArchive.c_str());
    // Under the archive's name, as unzip -l puts it: its bytes as they are, on lines of their own.
    if (!args.bQuiet && !strComment.empty()) {
        std::fwrite(strComment.data(), 1, strComment.size(), stdout);
        if (strComment.back() != '\n') std::fputc('\n', stdout);
    }
    if (args.bVerbose)
        PrintLong(vecEntries, args.bQuiet);
    else
        PrintShort(vecEntries, args.bQuiet);
    return WarnUnmatched(observer) > 0 ? Exit::LeftOut : Exit::Done;
}
