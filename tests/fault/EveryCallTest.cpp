// EveryCallTest.cpp: each platform call that a Zip or an UnZip makes fails in turn; whatever the
// run reports must be true of what it left, and the run leaves nothing open.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FaultFixture.h"
#include "support/ZipBuilder.h"
#include "writer/TemporaryFiles.h"

namespace {

// A call of one kind failing; the wait before a second open returns at once.
class CSeamFaultNoWait : public CSeamFault {
public:
    using CSeamFault::CSeamFault;
    void Arm(unsigned uAllowed) override {
        CSeamFault::Arm(uAllowed);
        SeamFailAfter(SeamCall::Sleep, 0, 0);
    }
};

// What a run told its host: the names it left out (their last level) and its failures.
class CToldHost : public ZipInterface::CFolderPackObserver {
public:
    ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        setLeftOut.insert(std::filesystem::path(leftOut.strPath).filename().string());
        return ZipInterface::Answer::Continue;
    }
    void OnFailure(const ZipInterface::Failure& failure) override { vecCauses.push_back(failure.nCause); }

    std::set<std::string> setLeftOut;
    std::vector<int> vecCauses;
};

class EveryCallTest : public FaultTest {
protected:
    // The calls of one run, by kind, with their counts. A failing close is left out: it keeps the
    // descriptor open by definition, and what follows would only meet that. Sleep is no fault.
    template <class Fn>
    static std::vector<std::pair<SeamCall, unsigned>> CallsOf(Fn fnRun) {
        SeamReset();
        fnRun();
        std::vector<std::pair<SeamCall, unsigned>> vecCalls;
        for (int nCall = 0; nCall < static_cast<int>(SeamCall::Count); ++nCall) {
            const SeamCall call = static_cast<SeamCall>(nCall);
            if (SeamCallCount(call) > 0 && call != SeamCall::CloseHandle && call != SeamCall::FindClose &&
                call != SeamCall::Sleep)
                vecCalls.emplace_back(call, SeamCallCount(call));
        }
        SeamReset();
        return vecCalls;
    }

    void SweepZip(unsigned uThreads);

    // Each call of an UnZip on uThreads fails in turn: a run that succeeds left out, and said so,
    // what it did not write; one that fails says why, once; either way every file there is whole,
    // and nothing stays open.
    void SweepUnZip(unsigned uThreads) {
        m_pPack->SetThreads(uThreads);
        const struct { const char* pszName; std::string strData; } kFiles[] = {
            {"a.txt", "alpha"},
            {"big.bin", RandomBytes(150000, 5)},
            {"sub/z.txt", "zulu"},
        };
        const std::string strArchive = m_root / "in.zip";
        WriteTextFile(strArchive, ZipBuilder()
                                      .Stored(kFiles[0].pszName, kFiles[0].strData)
                                      .Deflated(kFiles[1].pszName, kFiles[1].strData)
                                      .Deflated(kFiles[2].pszName, kFiles[2].strData)
                                      .Build());
        // Into a fresh working directory, the instance's own calls (the old folder's removal, the
        // temporary path, the GUID, the private folder) fail as well.
        const struct { const char* pszWhat; bool bNamed; } kDestinations[] = {
            {"into a named folder", true},
            {"into a fresh working directory", false},
        };
        for (const auto& d : kDestinations) {
            SCOPED_TRACE(d.pszWhat);
            int nRun = 0;
            std::string strDest;
            // Where the files went is asked only once the faults are cleared.
            const auto fnUnZip = [&] {
                if (d.bNamed) strDest = m_strDest + std::to_string(nRun);
                return m_pPack->UnZip(strArchive.c_str(), d.bNamed ? strDest.c_str() : nullptr);
            };
            const auto fnWhere = [&] {
                if (!d.bNamed) strDest = m_pPack->GetTempDirectory(false);
            };
            // Counted on the second run, which also has an old working directory to remove.
            ASSERT_TRUE(fnUnZip());
            const auto vecCalls = CallsOf([&] { ASSERT_TRUE(fnUnZip()); });
            ASSERT_FALSE(vecCalls.empty());
            const size_t uHandles = OpenHandles();
#if defined(_WIN32)
            // Under Wine up to one handle per worker comes once, at the first failures met on the
            // workers, and stays for the rest of the process; a leak would grow with every run.
            const size_t uRuntimeHandles = uThreads - 1;
#else
            const size_t uRuntimeHandles = 0;
#endif
            for (const auto& kind : vecCalls) {
                CSeamFaultNoWait fault(kind.first, ERROR_IO_DEVICE);
                const std::string strWhat = "SeamCall " + std::to_string(static_cast<int>(kind.first)) + ", call ";
                for (const CFailingCall& call : FailEachInTurn(fault, kind.second, strWhat)) {
                    bool bResult = false;
                    CToldHost told;
                    m_pPack->SetObserver(&told);
                    call.Run([&] { bResult = fnUnZip(); });
                    m_pPack->SetObserver(nullptr);
                    fnWhere();
                    if (bResult) {
                        // A file that was not written was left out, and the host heard of it; one
                        // that exists is whole.
                        for (const auto& file : kFiles) {
                            const std::string strPath = strDest + "/" + file.pszName;
                            if (Exists(strPath)) {
                                EXPECT_TRUE(file.strData == ReadTextFile(strPath)) << file.pszName;
                            } else {
                                const std::string strLast = std::filesystem::path(file.pszName).filename().string();
                                EXPECT_TRUE(told.setLeftOut.count(strLast))
                                    << file.pszName << " left out without a word";
                            }
                        }
                        EXPECT_TRUE(told.vecCauses.empty());
                    } else {
                        // The cause is the host's only account of a bare false; what was committed
                        // before it is whole.
                        EXPECT_EQ(1u, told.vecCauses.size());
                        for (const auto& file : kFiles) {
                            const std::string strPath = strDest + "/" + file.pszName;
                            if (!strDest.empty() && Exists(strPath)) {
                                EXPECT_TRUE(file.strData == ReadTextFile(strPath)) << file.pszName;
                            }
                        }
                    }
                    EXPECT_LE(OpenHandles(), uHandles + uRuntimeHandles);
                    ASSERT_TRUE(fnUnZip());
                    fnWhere();
                    for (const auto& file : kFiles)
                        EXPECT_TRUE(file.strData == ReadTextFile(strDest + "/" + file.pszName));
                    ++nRun;
                }
            }
        }
    }
};

// The sweeps' leak check is only as good as the count it compares: one open file must show.
TEST_F(EveryCallTest, HandleCountSeesAFileLeftOpen) {
    const std::string strFile = m_root / "a.txt";
    WriteTextFile(strFile, "alpha");
    const size_t uBefore = OpenHandles();
    HANDLE hFile = CreateFileA(strFile.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    EXPECT_EQ(uBefore + 1, OpenHandles());
    CloseHandle(hFile);
    EXPECT_EQ(uBefore, OpenHandles());
}

// The sweep of every call of a Zip on uThreads. With workers the nth call of a kind may be another
// file's than alone, but what each run leaves must hold all the same.
void EveryCallTest::SweepZip(unsigned uThreads) {
    m_pPack->SetThreads(uThreads);
    MakeSourceFolder(300000);
    // A staged file takes the copy into the working directory along.
    m_pPack->AppendZipFile((m_strSource + "/a.txt").c_str(), "\\staged\\here");
    const auto vecCalls = CallsOf([&] { ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str())); });
    ASSERT_FALSE(vecCalls.empty());
    const size_t uHandles = OpenHandles();
    for (const auto& kind : vecCalls) {
        CSeamFaultNoWait fault(kind.first, ERROR_IO_DEVICE);
        const std::string strWhat = "SeamCall " + std::to_string(static_cast<int>(kind.first)) + ", call ";
        for (const CFailingCall& call : FailEachInTurn(fault, kind.second, strWhat)) {
            const std::string strOld = ReadTextFile(m_strZip);
            ZipOutcome outcome;
            CToldHost told;
            m_pPack->SetObserver(&told);
            call.Run([&] { outcome = ZipAndCatch(*m_pPack, m_strSource, m_strZip); });
            m_pPack->SetObserver(nullptr);
            if (outcome.bReturned && outcome.bResult) {
                // A file that could not be opened is left out, as a run without faults does it,
                // and the host hears of it; the archive itself must hold together.
                ArchiveView view(ReadTextFile(m_strZip));
                EXPECT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
                const std::vector<std::string> vecNames = view.Names();
                const std::set<std::string> setNames(vecNames.begin(), vecNames.end());
                // A folder whose listing failed stands for what it holds.
                for (const char* pszFile : {"a.txt", "big.bin", "sub/z.txt"}) {
                    if (setNames.count(pszFile)) continue;
                    const std::string strFile = pszFile;
                    const std::string strFolder = strFile.find('/') != std::string::npos ? "sub" : "source";
                    EXPECT_TRUE(told.setLeftOut.count(std::filesystem::path(strFile).filename().string()) ||
                                told.setLeftOut.count(strFolder) || told.setLeftOut.count("source"))
                        << pszFile << " left out without a word";
                }
                EXPECT_TRUE(told.vecCauses.empty());
            } else if (!outcome.bReturned) {
                EXPECT_EQ(std::vector<int>{outcome.nCause}, told.vecCauses);
            }
            if (!(outcome.bReturned && outcome.bResult)) {
                // False only when the look at the source, the first thing Zip asks, failed; a
                // raised failure comes from the writer. Either way nothing was written.
                if (outcome.bReturned) {
                    EXPECT_EQ(SeamCall::GetFileAttributesA, kind.first);
                    EXPECT_EQ(0u, call.Index());
                } else {
                    EXPECT_TRUE(outcome.bWriter);
                }
                EXPECT_TRUE(strOld == ReadTextFile(m_strZip));
                EXPECT_EQ(std::vector<std::string>{}, TemporaryFilesIn(m_root.Path()));
            }
            EXPECT_EQ(uHandles, OpenHandles());
            ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
            ExpectCompleteArchive();
        }
    }
    m_pPack->SetThreads(1);
}

TEST_F(EveryCallTest, ZipRaisesOrLeavesAWellFormedArchive) { SweepZip(1); }

TEST_F(EveryCallTest, UnZipThatSucceedsLeavesNoShortFile) { SweepUnZip(1); }

// The workers' calls (their own opens and reads, their files) fail in turn as well; with workers
// the nth call of a kind may be another file's than alone, but what each run leaves must hold.
class EveryCallThreadsTest : public EveryCallTest {};

TEST_F(EveryCallThreadsTest, ZipOnFourThreadsRaisesOrLeavesAWellFormedArchive) { SweepZip(4); }

TEST_F(EveryCallThreadsTest, UnZipOnFourThreadsLeavesWhatOneThreadLeaves) { SweepUnZip(4); }

}  // namespace
