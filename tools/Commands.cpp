// Commands.cpp: zip, unzip and test: the checks, the library's call with the observer on, and
// the summary or the error line.
#include "Commands.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Checks.h"
#include "EntryChoice.h"
#include "Messages.h"
#include "ProgressLine.h"
#include "Report.h"
#include "ToolObserver.h"

using ZipInterface::CFolderPack;

namespace {

bool ShowsProgress(const Arguments& args) { return !args.bQuiet && IsTerminal(stderr); }

uint64_t FileSize(const std::string& strPath) {
    std::error_code ec;
    const uintmax_t uSize = std::filesystem::file_size(strPath, ec);
    return ec ? 0 : static_cast<uint64_t>(uSize);
}

std::string Seconds(std::chrono::steady_clock::time_point start) {
    char szText[32];
    std::snprintf(szText, sizeof(szText), "%.2f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return szText;
}

// "N entries, X in, Y out"; "N entries (N of M chosen), ..." where patterns chose them.
std::string Figures(const CToolObserver& observer, uint64_t uIn, uint64_t uOut, const char* pszOut) {
    std::string strChosen;
    const CEntryChoice& choice = observer.Choice();
    if (choice.Chooses())
        strChosen = " (" + std::to_string(choice.Chosen()) + " of " + std::to_string(choice.Considered()) + " chosen)";
    return Count(observer.Entries(), "entry", "entries") + strChosen + ", " + SizeText(uIn) + " in, " + SizeText(uOut) +
           " " + pszOut;
}

bool IsFile(const std::string& strPath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(strPath, ec);
}

// Ends the progress line and lets the observer go before anything else is printed.
void EndWork(CFolderPack& pack, CProgressLine& progressLine) {
    pack.SetObserver(nullptr);
    progressLine.Clear();
    std::fflush(stdout);
}

}  // namespace

int RunZip(CFolderPack& pack, const Arguments& args) {
    const std::string& strSource = args.vecOperands[0];
    const std::string& strArchive = args.vecOperands[1];
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    CProgressLine progressLine(ShowsProgress(args));
    CToolObserver observer(Operation::Zip, args.bVerbose, progressLine, std::string());
    observer.ChooseBy(CEntryChoice::OfSources(args.vecExclude, args.vecInclude));
    pack.SetObserver(&observer);
    pack.SetLevel(args.nLevel);
    pack.SetThreads(args.uThreads);
    const bool bReplacing = IsFile(strArchive);
    bool bZipped = false;
    std::string strError;
    try {
        bZipped = pack.Zip(strSource.c_str(), strArchive.c_str());
        // A false Zip is a source that could not be packed at all: missing, or no folder.
        if (!bZipped) {
            const std::string& strReason = observer.LastFailure().strSystemReason;
            strError = observer.Failed() ? "cannot open " + strSource + (strReason.empty() ? "" : ": " + strReason)
                                         : strSource + " is not a folder";
        }
    } catch (CZipException* pEx) {
        const std::unique_ptr<CZipException> owned(pEx);
        // Every failure but a cancel has been told to the observer already; this is a fallback,
        // in the words a failure told of would get.
        if (!observer.Failed() && !observer.Cancelled()) {
            ZipInterface::Failure failure = ZipInterface::Failure();
            failure.nCause = pEx->m_nCause;
            failure.strArchivePath = strArchive;
            strError = FailureText(Operation::Zip, failure, strArchive, std::string());
        }
    } catch (const std::bad_alloc&) {
        strError = "out of memory while packing " + strSource;
    } catch (const std::exception& ex) {
        strError = std::string(ex.what()) + " while packing " + strSource;
    }
    EndWork(pack, progressLine);
    if (!bZipped) {
        if (!strError.empty())
            PrintError(strError);
        else
            ReportFailure(Operation::Zip, observer, strArchive);
        return Exit::Failed;
    }
    if (args.bVerbose && bReplacing) std::printf("  replaced: %s (the archive there before)\n", strArchive.c_str());
    return Finish(observer, args.bQuiet,
                  "packed " + Figures(observer, observer.EntryBytes(), FileSize(strArchive), "out") + ", in " +
                      Seconds(start));
}

int RunUnzip(CFolderPack& pack, const Arguments& args) {
    const std::string& strArchive = args.vecOperands[0];
    const std::string& strDest = args.vecOperands[1];
    std::vector<std::string> vecMadeParents;
    if (!CheckArchiveToRead(strArchive) || !MakeDestParents(strDest, vecMadeParents)) return Exit::Failed;

    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    CProgressLine progressLine(ShowsProgress(args));
    CToolObserver observer(Operation::Unzip, args.bVerbose, progressLine, strDest);
    observer.ChooseBy(CEntryChoice::OfEntries(args.vecPatterns));
    observer.SetReplacePolicy(args.replacePolicy);
    pack.SetObserver(&observer);
    pack.SetReplacePolicy(args.replacePolicy);
    pack.SetThreads(args.uThreads);
    bool bUnzipped = false;
    try {
        bUnzipped = pack.UnZip(strArchive.c_str(), strDest.c_str());
    } catch (const std::bad_alloc&) {
        EndWork(pack, progressLine);
        RemoveMadeParents(vecMadeParents);
        PrintError("out of memory while unpacking " + strArchive);
        return Exit::Failed;
    }
    EndWork(pack, progressLine);
    if (!bUnzipped) {
        RemoveMadeParents(vecMadeParents);
        ReportFailure(Operation::Unzip, observer, strArchive);
        return Exit::Failed;
    }
    return Finish(observer, args.bQuiet,
                  "unpacked " + Figures(observer, FileSize(strArchive), observer.EntryBytes(), "out") + ", in " +
                      Seconds(start));
}

int RunTest(CFolderPack& pack, const Arguments& args) {
    const std::string& strArchive = args.vecOperands[0];
    if (!CheckArchiveToRead(strArchive)) return Exit::Failed;

    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    CProgressLine progressLine(ShowsProgress(args));
    CToolObserver observer(Operation::Test, args.bVerbose, progressLine, std::string());
    observer.ChooseBy(CEntryChoice::OfEntries(args.vecPatterns));
    pack.SetObserver(&observer);
    pack.SetThreads(args.uThreads);
    bool bSound = false;
    try {
        bSound = pack.Test(strArchive.c_str());
    } catch (const std::bad_alloc&) {
        EndWork(pack, progressLine);
        PrintError("out of memory while testing " + strArchive);
        return Exit::Failed;
    }
    EndWork(pack, progressLine);
    if (!bSound) {
        ReportFailure(Operation::Test, observer, strArchive);
        return Exit::Failed;
    }
    return Finish(observer, args.bQuiet,
                  "tested " + Figures(observer, FileSize(strArchive), observer.EntryBytes(), "checked") + ", in " +
                      Seconds(start) + ": no errors");
}
