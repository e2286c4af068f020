// DiskFullTest.cpp: writes and seeks that fail part-way through Zip and UnZip, injected at the platform layer.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultFixture.h"
#include "support/ZipBuilder.h"
#include "writer/TemporaryFiles.h"

namespace {

class DiskFullTest : public FaultTest {};

// Every write and every seek of a run fails in turn: the local headers, the entry data, the patch
// of a header already on disk (the seek there, its write, the seek back) and the last write with
// the central directory and the end record. Each turn runs over the archive of the last good run
// and then with no archive at the path: the first must stay whole, the second must not appear.
TEST_F(DiskFullTest, ZipRaisesForEveryFailingWriteOrSeekAndLeavesTheOldArchiveAsItWas) {
    MakeSourceFolder();
    SeamReset();
    ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
    const unsigned nWrites = SeamCallCount(SeamCall::WriteFile);
    const unsigned nSeeks = SeamCallCount(SeamCall::SetFilePointer);
    ExpectCompleteArchive();
    // The big entry's random data does not shrink: the archive is cut back on disk (a seek), the
    // file is read again from its start (a seek), and its stored entry's header is patched on disk
    // (there and back); the other two are patched in the write buffer.
    ASSERT_EQ(4u, nSeeks);
    ASSERT_GE(nWrites, 4u);

    const struct { const char* pszWhat; SeamCall call; unsigned nCalls; } kCalls[] = {
        {"write ", SeamCall::WriteFile, nWrites},
        {"seek ", SeamCall::SetFilePointer, nSeeks},
    };
    const size_t uDescriptors = OpenDescriptors();
    for (const auto& c : kCalls) {
        CSeamFault fault(c.call, ERROR_DISK_FULL);
        for (const CFailingCall& call : FailEachInTurn(fault, c.nCalls, c.pszWhat)) {
            for (const bool bOld : {true, false}) {
                SCOPED_TRACE(bOld ? "over the old archive" : "no archive at the path");
                const std::string strOld = ReadTextFile(m_strZip);
                if (!bOld) {
                    ASSERT_EQ(0, ::unlink(m_strZip.c_str()));
                }
                ZipOutcome outcome;
                EXPECT_TRUE(call.Run([&] { outcome = ZipAndCatch(*m_pPack, m_strSource, m_strZip); }));
                EXPECT_FALSE(outcome.bReturned) << "Zip returned " << outcome.bResult;
                EXPECT_EQ(CZipException::CauseErrno, outcome.nCause);
                EXPECT_TRUE(outcome.bWriter);
                EXPECT_EQ(m_strZip, outcome.strPath);
                EXPECT_EQ(bOld, Exists(m_strZip));
                if (bOld) {
                    EXPECT_TRUE(strOld == ReadTextFile(m_strZip));
                }
                EXPECT_TRUE(TemporaryFilesIn(m_root.Path()).empty());
                // Nothing of the failed run is left open or half set up.
                EXPECT_EQ(uDescriptors, OpenDescriptors());
                ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
                ExpectCompleteArchive();
            }
        }
    }
}

TEST_F(DiskFullTest, UnZipGivesFalseForEveryFailingWriteAndStopsThere) {
    // Output data goes out 65536 bytes at a time: one write, then four, then one.
    const struct { const char* pszName; std::string strData; unsigned nWrites; } kFiles[] = {
        {"a.txt", "alpha", 1},
        {"big.bin", RandomBytes(200000, 2), 4},
        {"sub/z.txt", "zulu", 1},
    };
    const std::string strArchive = m_root / "in.zip";
    WriteTextFile(strArchive, ZipBuilder()
                                  .Stored(kFiles[0].pszName, kFiles[0].strData)
                                  .Deflated(kFiles[1].pszName, kFiles[1].strData)
                                  .Deflated(kFiles[2].pszName, kFiles[2].strData)
                                  .Build());
    SeamReset();
    ASSERT_TRUE(m_pPack->UnZip(strArchive.c_str(), m_strDest.c_str()));
    const unsigned nWrites = SeamCallCount(SeamCall::WriteFile);
    ASSERT_EQ(6u, nWrites);

    const size_t uDescriptors = OpenDescriptors();
    CSeamFault fault(SeamCall::WriteFile, ERROR_DISK_FULL);
    for (const CFailingCall& call : FailEachInTurn(fault, nWrites, "write ")) {
        const unsigned nWrite = call.Index();
        // The file that the failing write belongs to.
        size_t uFile = 0;
        for (unsigned nEnd = kFiles[0].nWrites; nEnd <= nWrite; nEnd += kFiles[uFile].nWrites) ++uFile;
        bool bResult = true;
        call.Run([&] { bResult = m_pPack->UnZip(strArchive.c_str(), (m_strDest + std::to_string(nWrite)).c_str()); });
        EXPECT_FALSE(bResult);
        EXPECT_EQ(uDescriptors, OpenDescriptors());
        // The file being written may be left short; no later entry is begun.
        for (size_t uLater = uFile + 1; uLater < 3; ++uLater)
            EXPECT_FALSE(Exists(m_strDest + std::to_string(nWrite) + "/" + kFiles[uLater].pszName));
        // The output file was closed: unpacking over it now succeeds.
        ASSERT_TRUE(m_pPack->UnZip(strArchive.c_str(), (m_strDest + std::to_string(nWrite)).c_str()));
        for (const auto& file : kFiles)
            EXPECT_TRUE(file.strData == ReadTextFile(m_strDest + std::to_string(nWrite) + "/" + file.pszName));
    }
}

}  // namespace
