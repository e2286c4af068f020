// HeapTest.cpp: operator new failing in turn inside a Zip and an UnZip: the failure leaves as
// std::bad_alloc or false, and nothing it took is kept. An executable of its own, since it
// replaces operator new for everything linked into it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fault/FaultFixture.h"
#include "support/ZipBuilder.h"

namespace {

// Plain words, so the counter works before and after any constructor; idle unless armed.
bool g_bNewArmed = false;
unsigned g_uNewAllowed = 0;
unsigned g_uNewCalls = 0;

void ArmNew(unsigned uAllowed) {
    g_uNewCalls = 0;
    g_uNewAllowed = uAllowed;
    g_bNewArmed = true;
}
// Disarms and gives the number of calls made while armed.
unsigned DisarmNew() {
    g_bNewArmed = false;
    return g_uNewCalls;
}

}  // namespace

// The whole executable allocates through these; malloc and free keep the leak checkers' books
// straight, so pairing operator delete with free is meant.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t uSize) {
    if (g_bNewArmed && ++g_uNewCalls > g_uNewAllowed) throw std::bad_alloc();
    if (void* p = std::malloc(uSize == 0 ? 1 : uSize)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t uSize) { return operator new(uSize); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// operator new failing, with std::bad_alloc.
class CNewFault : public CFault {
public:
    void Arm(unsigned uAllowed) override { ArmNew(uAllowed); }
    unsigned Disarm() override { return DisarmNew(); }
};

// Keeps what it hears, so that its own allocations fail in turn too.
class CKeepingObserver : public ZipInterface::CFolderPackObserver {
public:
    ZipInterface::Answer OnEntry(const ZipInterface::ArchiveEntry& entry) override {
        vecNames.push_back(entry.strName);
        return ZipInterface::Answer::Continue;
    }
    void OnFailure(const ZipInterface::Failure& failure) override { vecNames.push_back(failure.strPath); }
    std::vector<std::string> vecNames;
};

// Each sweep runs without an observer and with one, whose reports take memory of their own.
class HeapTest : public FaultTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        if (GetParam()) m_pPack->SetObserver(&m_observer);
    }
    CKeepingObserver m_observer;
};

TEST_P(HeapTest, ZipThrowsBadAllocOrRaisesAndTheNextZipSucceeds) {
    MakeSourceFolder(1000);
    // A staged file takes the copy into the working directory along.
    m_pPack->AppendZipFile((m_strSource + "/a.txt").c_str(), "\\staged\\here");
    ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
    CNewFault fault;
    fault.Arm(CFault::NEVER);
    ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
    const unsigned nCalls = fault.Disarm();
    ASSERT_GT(nCalls, 0u);
    const size_t uHandles = OpenHandles();
    for (const CFailingCall& call : FailEachInTurn(fault, nCalls, "allocation ")) {
        bool bBadAlloc = false;
        ZipOutcome outcome;
        // Growth that the first runs made is not repeated, so a later run may never get there.
        const bool bFailed = call.Run([&] {
            try {
                outcome = ZipAndCatch(*m_pPack, m_strSource, m_strZip);
            } catch (const std::bad_alloc&) {
                bBadAlloc = true;
            }
        });
        if (bFailed) EXPECT_TRUE(bBadAlloc || !outcome.bReturned) << "Zip returned " << outcome.bResult;
        else EXPECT_TRUE(outcome.bReturned && outcome.bResult);
        EXPECT_EQ(uHandles, OpenHandles());
        ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
        ExpectCompleteArchive();
    }
}

TEST_P(HeapTest, UnZipGivesFalseOrThrowsBadAllocAndTheNextUnZipSucceeds) {
    const std::string strArchive = m_root / "in.zip";
    WriteTextFile(strArchive, ZipBuilder().Stored("a.txt", "alpha").Deflated("sub/z.txt", "zulu zulu zulu").Build());
    ASSERT_TRUE(m_pPack->UnZip(strArchive.c_str(), m_strDest.c_str()));
    CNewFault fault;
    fault.Arm(CFault::NEVER);
    ASSERT_TRUE(m_pPack->UnZip(strArchive.c_str(), m_strDest.c_str()));
    const unsigned nCalls = fault.Disarm();
    ASSERT_GT(nCalls, 0u);
    const size_t uHandles = OpenHandles();
    for (const CFailingCall& call : FailEachInTurn(fault, nCalls, "allocation ")) {
        const std::string strDest = m_strDest + std::to_string(call.Index());
        bool bResult = false;
        const bool bFailed = call.Run([&] {
            try {
                bResult = m_pPack->UnZip(strArchive.c_str(), strDest.c_str());
            } catch (const std::bad_alloc&) {
            }
        });
        EXPECT_EQ(!bFailed, bResult);
        EXPECT_EQ(uHandles, OpenHandles());
        ASSERT_TRUE(m_pPack->UnZip(strArchive.c_str(), strDest.c_str()));
        EXPECT_EQ("zulu zulu zulu", ReadTextFile(strDest + "/sub/z.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Observer, HeapTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Observed" : "Alone"; });

}  // namespace
