// SeamTest.cpp: the test seam counts calls and fails the chosen one, and is idle otherwise.
#include <gtest/gtest.h>

#include <string>

#include "platform/PlatformTest.h"
#include "platform/posix/Seam.h"
#include "support/TempDir.h"

namespace {

// Exercises the test seam by calling the platform functions and then comparing SeamCallCount or
// the forced result. The seam is driven through free functions, so its counts and armed failures
// belong to no fixture object and would carry over from one test to the next; hence the reset on
// both sides of every test. TearDown runs before m_dir is destroyed, so the folder goes away with
// the seam disarmed.
class SeamTest : public ::testing::Test {
protected:
    void SetUp() override { SeamReset(); }
    void TearDown() override { SeamReset(); }
    TempDir m_dir;
};

TEST_F(SeamTest, CountsEveryCallOfItsFunction) {
    const std::string strFile = m_dir / "a.txt";
    WriteTextFile(strFile, "abc");
    // The handle is declared in the loop's body and dies on each pass, which gives three closes
    // for three opens.
    for (int i = 0; i < 3; ++i) CScopedHandle h(OpenFile(strFile, GENERIC_READ, FILE_SHARE_READ));
    GetFileAttributesA(strFile.c_str());
    EXPECT_EQ(3u, SeamCallCount(SeamCall::CreateFileA));
    EXPECT_EQ(3u, SeamCallCount(SeamCall::CloseHandle));
    EXPECT_EQ(1u, SeamCallCount(SeamCall::GetFileAttributesA));
    EXPECT_EQ(0u, SeamCallCount(SeamCall::ReadFile));
    SeamReset();
    EXPECT_EQ(0u, SeamCallCount(SeamCall::CreateFileA));
}

TEST_F(SeamTest, ArmedCallFailsFromTheChosenCallOnUntilReset) {
    const std::string strFile = m_dir / "a.txt";
    WriteTextFile(strFile, "abc");
    // The 1 is the number of calls let through first: the open below succeeds, both in the loop
    // fail.
    SeamFailAfter(SeamCall::CreateFileA, 1, ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_TRUE(CScopedHandle(OpenFile(strFile, GENERIC_READ, FILE_SHARE_READ)).IsValid());
    for (int i = 0; i < 2; ++i) {
        // The temporary skips CloseHandle for an invalid handle, so the error code survives for
        // the next check.
        EXPECT_FALSE(CScopedHandle(OpenFile(strFile, GENERIC_READ, FILE_SHARE_READ)).IsValid());
        EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, GetLastError());
    }
    SeamReset();
    EXPECT_TRUE(CScopedHandle(OpenFile(strFile, GENERIC_READ, FILE_SHARE_READ)).IsValid());
}

TEST_F(SeamTest, FallbackPathsCanBeForced) {
    char szBuffer[MAX_PATH];
    GUID guid;
    SeamFailAfter(SeamCall::GetTempPathA, 0, ERROR_GEN_FAILURE);
    SeamFailAfter(SeamCall::GetModuleFileNameA, 0, ERROR_GEN_FAILURE);
    SeamFailAfter(SeamCall::CoCreateGuid, 0, ERROR_GEN_FAILURE);
    SeamFailAfter(SeamCall::CoInitialize, 0, ERROR_GEN_FAILURE);
    EXPECT_EQ(0u, GetTempPathA(sizeof szBuffer, szBuffer));
    EXPECT_EQ(0u, GetModuleFileNameA(nullptr, szBuffer, sizeof szBuffer));
    // The COM calls report E_FAIL as their result; the armed code shows only in GetLastError.
    EXPECT_EQ(E_FAIL, CoCreateGuid(&guid));
    EXPECT_EQ(E_FAIL, CoInitialize(nullptr));
    EXPECT_EQ(ERROR_GEN_FAILURE, GetLastError());
}

TEST_F(SeamTest, ArmedTimeConversionsFail) {
    __time64_t tZero = 0;
    // 1 January 2000 is a valid date, so the -1 below comes from the arming.
    struct tm fields = {};
    fields.tm_year = 100;
    fields.tm_mday = 1;
    SeamFailAfter(SeamCall::Localtime64, 0, NO_ERROR);
    SeamFailAfter(SeamCall::Mktime64, 0, NO_ERROR);
    EXPECT_EQ(nullptr, _localtime64(&tZero));
    EXPECT_EQ(-1, _mktime64(&fields));
}

TEST_F(SeamTest, ArmedSleepReturnsAtOnceAndIsCounted) {
    SeamFailAfter(SeamCall::Sleep, 0, NO_ERROR);
    Sleep(3600 * 1000);  // would hold the test for an hour if the seam were ignored
    EXPECT_EQ(1u, SeamCallCount(SeamCall::Sleep));
}

}  // namespace
