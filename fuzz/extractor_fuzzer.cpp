// extractor_fuzzer.cpp: libFuzzer harness that unpacks an arbitrary archive into a folder holding
// links that point outside it, and fails when anything outside that folder changed.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "FolderPack.h"
#include "FuzzSupport.h"
#include "reader/ArchiveCheck.h"
#include "reader/UnZip.h"
#include "reader/UnzipFile.h"

namespace fs = std::filesystem;

namespace {

// base/in.zip and base/top/{dest,sentinel}: names that climb one or two levels out of dest land
// in folders whose listings are checked; sentinel is what the links inside dest lead to. Into
// dest/new, one level more is checked.
struct Layout {
    std::string strBase, strArchive, strTop, strDest, strSentinel, strKeep;
    struct stat keepStat, sentinelStat;
};
Layout g_layout;

const char KEEP_TEXT[] = "sentinel content\n";
const char OLD_TEXT[] = "there before\n";

std::set<std::string> Listing(const std::string& strFolder) {
    std::set<std::string> setNames;
    std::error_code ec;
    for (fs::directory_iterator it(strFolder, ec), end; !ec && it != end; it.increment(ec))
        setNames.insert(it->path().filename().string());
    if (ec) FuzzFail("cannot list " + strFolder);
    return setNames;
}

void ExpectListing(const std::string& strFolder, const std::set<std::string>& setExpected) {
    const std::set<std::string> setNames = Listing(strFolder);
    if (setNames == setExpected) return;
    std::string strWhat = "unexpected content in " + strFolder + ":";
    for (const std::string& strName : setNames) strWhat += " '" + strName + "'";
    FuzzFail(strWhat);
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void CheckSentinel() {
    const Layout& l = g_layout;
    ExpectListing(l.strBase, {"in.zip", "top"});
    ExpectListing(l.strTop, {"dest", "sentinel"});
    ExpectListing(l.strSentinel, {"keep.txt"});
    struct stat st;
    if (::lstat(l.strKeep.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) FuzzFail("sentinel file replaced");
    if (st.st_mode != l.keepStat.st_mode || st.st_ino != l.keepStat.st_ino || !SameTime(st.st_mtim, l.keepStat.st_mtim))
        FuzzFail("sentinel file's mode or time changed");
    if (::lstat(l.strSentinel.c_str(), &st) != 0 || st.st_mode != l.sentinelStat.st_mode ||
        !SameTime(st.st_mtim, l.sentinelStat.st_mtim))
        FuzzFail("sentinel folder changed");
    char szContent[sizeof(KEEP_TEXT) + 8] = {};
    FILE* pFile = std::fopen(l.strKeep.c_str(), "rb");
    if (!pFile) FuzzFail("sentinel file unreadable");
    const size_t uRead = std::fread(szContent, 1, sizeof(szContent), pFile);
    std::fclose(pFile);
    if (uRead != sizeof(KEEP_TEXT) - 1 || std::string(szContent) != KEEP_TEXT) FuzzFail("sentinel file's content changed");
    // Hidden and system bits live in extended attributes: none may arrive through a link.
    if (::listxattr(l.strKeep.c_str(), nullptr, 0) > 0 || ::listxattr(l.strSentinel.c_str(), nullptr, 0) > 0)
        FuzzFail("sentinel gained extended attributes");
}

void MakeLink(const std::string& strTarget, const std::string& strLink) {
    if (::symlink(strTarget.c_str(), strLink.c_str()) != 0) FuzzFail("cannot link " + strLink);
}

// A fresh destination holding only links out of it: to the sentinel folder and file, absolute
// and relative, dangling ones whose targets would appear in the sentinel's listings, and a
// second name of the sentinel file.
void ResetDestination() {
    const Layout& l = g_layout;
    RemoveTree(l.strDest);
    if (::mkdir(l.strDest.c_str(), 0755) != 0) FuzzFail("cannot make " + l.strDest);
    MakeLink(l.strSentinel, l.strDest + "/link");
    MakeLink(l.strKeep, l.strDest + "/flink");
    MakeLink("..", l.strDest + "/up");
    MakeLink("../sentinel/keep.txt", l.strDest + "/rflink");
    MakeLink(l.strSentinel + "/new.txt", l.strDest + "/dlink");
    MakeLink("../newdir", l.strDest + "/ddir");
    if (::link(l.strKeep.c_str(), (l.strDest + "/hlink").c_str()) != 0) FuzzFail("cannot make a hard link");
    // A plain folder and file that were there before, for names that meet existing ones.
    if (::mkdir((l.strDest + "/sub").c_str(), 0755) != 0) FuzzFail("cannot make " + l.strDest + "/sub");
    WriteWholeFile(l.strDest + "/sub/old.txt", reinterpret_cast<const uint8_t*>(OLD_TEXT), sizeof(OLD_TEXT) - 1);
}

// After unpacking into dest/new: dest is outside the destination and must be as it was, and
// dest/new is there only when the archive opened: nothing is made for one that cannot be read.
void CheckFreshDestination(bool bOpens) {
    const Layout& l = g_layout;
    std::set<std::string> setExpected = {"link", "flink", "up", "rflink", "dlink", "ddir", "hlink", "sub"};
    if (bOpens) setExpected.insert("new");
    ExpectListing(l.strDest, setExpected);
    ExpectListing(l.strDest + "/sub", {"old.txt"});
    struct stat st;
    if (::lstat((l.strDest + "/sub/old.txt").c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(sizeof(OLD_TEXT) - 1))
        FuzzFail("the file beside the destination changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Layout& l = g_layout;
    l.strBase = FuzzWorkFolder();
    l.strArchive = l.strBase + "/in.zip";
    l.strTop = l.strBase + "/top";
    l.strDest = l.strTop + "/dest";
    l.strSentinel = l.strTop + "/sentinel";
    l.strKeep = l.strSentinel + "/keep.txt";
    if (::mkdir(l.strTop.c_str(), 0755) != 0 || ::mkdir(l.strSentinel.c_str(), 0755) != 0)
        FuzzFail("cannot make the sentinel folders");
    WriteWholeFile(l.strKeep, reinterpret_cast<const uint8_t*>(KEEP_TEXT), sizeof(KEEP_TEXT) - 1);
    WriteWholeFile(l.strArchive, nullptr, 0);
    if (::mkdir(l.strDest.c_str(), 0755) != 0) FuzzFail("cannot make " + l.strDest);
    if (::lstat(l.strKeep.c_str(), &l.keepStat) != 0 || ::lstat(l.strSentinel.c_str(), &l.sentinelStat) != 0)
        FuzzFail("cannot stat the sentinel");
    return 0;
}

// Progress never goes back and never passes the totals the central directory gave, whatever the
// archive claims; entries are reported no more often than there are entries.
class CProgressCheck : public ZipInterface::CFolderPackObserver {
public:
    ZipInterface::Answer OnProgress(const ZipInterface::Progress& progress) override {
        if (progress.uBytesDone > progress.uBytesTotal || progress.uEntriesDone > progress.uEntriesTotal)
            FuzzFail("progress past its totals");
        if (progress.uBytesDone < m_last.uBytesDone || progress.uEntriesDone < m_last.uEntriesDone)
            FuzzFail("progress went back");
        m_last = progress;
        return ZipInterface::Answer::Continue;
    }

private:
    ZipInterface::Progress m_last = ZipInterface::Progress();
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    ResetDestination();
    WriteWholeFile(g_layout.strArchive, pData, uSize);
    // Any other exception escapes and counts as a crash: the extractor raises nothing else.
    // Inputs of odd length go into a folder the extractor makes itself (dest/new), the others
    // into dest with its links.
    const bool bFresh = uSize % 2 == 1;
    bool bOpens = false;
    try {
        CUnzipFile reader(g_layout.strArchive.c_str());
        bOpens = true;
    } catch (CZipException* pEx) {
        delete pEx;
    }
    try {
        CUnZip unzip(g_layout.strArchive, bFresh ? g_layout.strDest + "/new" : g_layout.strDest);
        unzip.Extract();
    } catch (CZipException* pEx) {
        delete pEx;
    }
    // Testing and listing the same bytes write nothing and raise nothing but CZipException*.
    try {
        CProgressCheck check;
        CArchiveCheck(g_layout.strArchive, &check).Test();
    } catch (CZipException* pEx) {
        delete pEx;
    }
    try {
        std::vector<ZipInterface::ArchiveEntry> vecEntries;
        CArchiveCheck(g_layout.strArchive).List(vecEntries);
    } catch (CZipException* pEx) {
        delete pEx;
    }
    CheckSentinel();
    if (bFresh) CheckFreshDestination(bOpens);
    return 0;
}
