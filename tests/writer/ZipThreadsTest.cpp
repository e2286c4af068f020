// ZipThreadsTest.cpp: packing on worker threads gives the archive of one thread, byte for byte; the
// observer hears everything on the calling thread, and a cancel leaves no archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FolderPack.h"
#include "support/ArchiveView.h"
#include "support/TempDir.h"
#include "writer/TemporaryFiles.h"
#include "writer/Zip.h"

namespace fs = std::filesystem;

namespace {

const size_t kMiB = 1024 * 1024;

// Text that Deflate shrinks but not to nothing: words of a small vocabulary, as source files are.
std::string Words(size_t uSize, uint32_t uSeed) {
    static const char* const kWords[] = {"entry ", "piece ", "window ", "deflate ", "folder ", "crc ", "thread ",
                                         "archive ", "\n", "stored ", "size ", "0x1F ", "level ", "name "};
    std::mt19937 gen(uSeed);
    std::string str;
    str.reserve(uSize + 16);
    while (str.size() < uSize) str += kWords[gen() % (sizeof(kWords) / sizeof(kWords[0]))];
    str.resize(uSize);
    return str;
}

struct TreeFile {
    std::string strName;
    std::string strData;
};

// More small files than a job of them holds, in several folders, one empty.
std::vector<TreeFile> SmallFiles() {
    std::vector<TreeFile> vecFiles;
    for (int i = 0; i < 150; ++i)
        vecFiles.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt",
                            Words(static_cast<size_t>(i * 37 % 3000), static_cast<uint32_t>(i))});
    return vecFiles;
}

// Packs strSource into strZip on uThreads at nLevel.
void Pack(const std::string& strSource, const std::string& strZip, unsigned uThreads, int nLevel,
          ZipInterface::CFolderPackObserver* pObserver = nullptr) {
    CZip zip(strSource, strZip, pObserver);
    zip.SetThreads(uThreads);
    zip.SetLevel(nLevel);
    zip.Compress();
}

TEST(ZipThreadsTest, ArchiveBytesAreTheSameWhateverTheThreadCount) {
    const std::vector<int> vecAllLevels = {0, 1, 6, 9};
    const std::vector<int> vecLevelOne = {1};
    const struct {
        const char* pszWhat;
        std::vector<TreeFile> vecFiles;
        const std::vector<int>& vecLevels;
    } kTrees[] = {
        {"empty files", {{"a.txt", ""}, {"sub/b.txt", ""}, {"sub/deeper/c.txt", ""}}, vecLevelOne},
        {"exactly one piece", {{"one.bin", Words(kMiB, 1)}}, vecLevelOne},
        {"a byte short of a piece", {{"short.bin", Words(kMiB - 1, 2)}}, vecLevelOne},
        {"a byte past a piece", {{"past.bin", Words(kMiB + 1, 3)}}, vecLevelOne},
        {"two pieces and a byte", {{"two.bin", Words(2 * kMiB + 1, 4)}, {"z.txt", "after"}}, vecLevelOne},
        {"many pieces", {{"a.txt", "before"}, {"big/many.bin", Words(3 * kMiB + kMiB / 2, 5)}}, vecAllLevels},
        {"incompressible, one piece and many",
         {{"noise/one.bin", RandomBytes(100000, 6)}, {"noise/many.bin", RandomBytes(2 * kMiB + kMiB / 2, 7)}, {"t.txt", "text"}},
         vecAllLevels},
        {"many small files", SmallFiles(), vecLevelOne},
    };
    for (const auto& tree : kTrees) {
        TempDir dir;
        const std::string strSource = dir / "src";
        const std::vector<TreeFile>& vecFiles = tree.vecFiles;
        for (const TreeFile& file : vecFiles) WriteTextFile(strSource + "/" + file.strName, file.strData);
        fs::create_directories(strSource + "/empty");
        for (int nLevel : tree.vecLevels) {
            SCOPED_TRACE(std::string(tree.pszWhat) + ", level " + std::to_string(nLevel));
            Pack(strSource, dir / "one.zip", 1, nLevel);
            const std::string strOne = ReadTextFile(dir / "one.zip");
            // The archive of one thread is sound and holds the files, by a strict decoder.
            ArchiveView view(strOne);
            ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
            for (const TreeFile& file : vecFiles) {
                const ViewEntry* pEntry = nullptr;
                for (const ViewEntry& entry : view.vecEntries)
                    if (entry.strName == file.strName) pEntry = &entry;
                ASSERT_NE(nullptr, pEntry) << file.strName;
                EXPECT_TRUE(pEntry->strData == file.strData) << file.strName;
                // Stored at level 0, and where Deflate did not shrink the data; the words of a
                // kilobyte or more always shrink.
                if (nLevel == 0 || file.strName.compare(0, 6, "noise/") == 0 || file.strData.empty()) {
                    EXPECT_EQ(0u, pEntry->uMethod) << file.strName;
                } else if (file.strData.size() >= 1000) {
                    EXPECT_EQ(8u, pEntry->uMethod) << file.strName;
                }
            }
            for (unsigned uThreads : {2u, 3u, 8u}) {
                Pack(strSource, dir / "many.zip", uThreads, nLevel);
                EXPECT_TRUE(strOne == ReadTextFile(dir / "many.zip")) << uThreads << " threads";
            }
        }
    }
}

// Every callback's thread, and a cancel at the nth call of one kind.
class CThreadWatch : public ZipInterface::CFolderPackObserver {
public:
    enum Kind { Progress, Entry, LeftOut, Consider, Kinds };

    CThreadWatch(Kind cancelAt = Kinds, int nCancelAt = 0) : m_cancelAt(cancelAt), m_nCancelAt(nCancelAt) {}

    ZipInterface::Answer OnProgress(const ZipInterface::Progress&) override { return Heard(Progress); }
    ZipInterface::Answer OnEntry(const ZipInterface::ArchiveEntry& entry) override {
        vecEntries.push_back(entry.strName);
        return Heard(Entry);
    }
    ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut&) override { return Heard(LeftOut); }
    ZipInterface::Answer OnConsider(const ZipInterface::ArchiveEntry&) override { return Heard(Consider); }
    void OnFailure(const ZipInterface::Failure&) override { vecThreads.push_back(std::this_thread::get_id()); }

    std::vector<std::thread::id> vecThreads;
    std::vector<std::string> vecEntries;
    int anCalls[Kinds] = {};

private:
    ZipInterface::Answer Heard(Kind kind) {
        vecThreads.push_back(std::this_thread::get_id());
        ++anCalls[kind];
        return kind == m_cancelAt && anCalls[kind] == m_nCancelAt ? ZipInterface::Answer::Cancel
                                                                   : ZipInterface::Answer::Continue;
    }

    Kind m_cancelAt;
    int m_nCancelAt;
};

// Small files, a large one across pieces, and the old archive inside the folder, left out.
void MakeWatchedTree(const std::string& strSource) {
    for (int i = 0; i < 40; ++i)
        WriteTextFile(strSource + "/s" + std::to_string(i % 4) + "/f" + std::to_string(i), Words(900, static_cast<uint32_t>(i)));
    WriteTextFile(strSource + "/large.bin", Words(3 * kMiB, 99));
}

TEST(ZipThreadsTest, ObserverIsCalledOnTheCallingThreadAlone) {
    TempDir dir;
    const std::string strSource = dir / "src";
    MakeWatchedTree(strSource);
    const std::string strZip = strSource + "/out.zip";
    Pack(strSource, strZip, 1, 1);   // the old archive, which the next Zip leaves out
    CThreadWatch watch;
    Pack(strSource, strZip, 4, 1, &watch);
    for (int nKind = 0; nKind < CThreadWatch::Kinds; ++nKind) EXPECT_GT(watch.anCalls[nKind], 0) << nKind;
    for (const std::thread::id& id : watch.vecThreads) EXPECT_EQ(std::this_thread::get_id(), id);
    // In the order of one thread's walk.
    CThreadWatch alone;
    Pack(strSource, strZip, 1, 1, &alone);
    EXPECT_EQ(alone.vecEntries, watch.vecEntries);
}

TEST(ZipThreadsTest, CancelOnFourThreadsLeavesTheOldArchiveAndNoOther) {
    TempDir dir;
    const std::string strSource = dir / "src";
    MakeWatchedTree(strSource);
    const std::string strZip = dir / "out.zip";
    WriteTextFile(strZip, "the old archive");
    const struct { const char* pszWhat; CThreadWatch::Kind kind; int nAt; } kCancels[] = {
        {"while listing", CThreadWatch::Consider, 3},
        {"at the first entry", CThreadWatch::Entry, 1},
        {"among the small files", CThreadWatch::Entry, 20},
        {"within the large file", CThreadWatch::Progress, 30},
        {"at the last entry", CThreadWatch::Entry, 45},
    };
    for (const auto& c : kCancels) {
        SCOPED_TRACE(c.pszWhat);
        CThreadWatch watch(c.kind, c.nAt);
        int nCause = 0;
        try {
            Pack(strSource, strZip, 4, 1, &watch);
        } catch (ZipInterface::CZipException* pEx) {
            nCause = pEx->m_nCause;
            delete pEx;
        }
        EXPECT_EQ(ZipInterface::CZipException::CauseCancelled, nCause);
        EXPECT_EQ(c.nAt, watch.anCalls[c.kind]);
        EXPECT_EQ("the old archive", ReadTextFile(strZip));
        EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty());
    }
}

}  // namespace
