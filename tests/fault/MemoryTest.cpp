// MemoryTest.cpp: zlib's allocations failing in turn while packing and unpacking: cause 7, nothing kept.
#include <gtest/gtest.h>

#include <string>

#include "FaultFixture.h"
#include "reader/ReaderTestUtil.h"
#include "reader/UnZip.h"
#include "support/ZipBuilder.h"
#include "writer/TemporaryFiles.h"

namespace {

class MemoryTest : public FaultTest {};

// Whichever zlib call asks for the block (setting up a stream or running it), the writer reports
// the memory error; the blocks taken before it are released (the sanitizer and valgrind runs
// find any that are not).
TEST_F(MemoryTest, ZipRaisesMemoryErrorForEveryFailingAllocation) {
    MakeSourceFolder(1000);
    CZipAllocFault fault;
    fault.Arm(CFault::NEVER);
    ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
    const unsigned nAllocs = fault.Disarm();
    ASSERT_GE(nAllocs, 1u);   // the archive's one Deflate state (several blocks on zlib)
    const size_t uHandles = OpenHandles();
    for (const CFailingCall& call : FailEachInTurn(fault, nAllocs, "allocation ")) {
        const std::string strOld = ReadTextFile(m_strZip);
        ZipOutcome outcome;
        call.Run([&] { outcome = ZipAndCatch(*m_pPack, m_strSource, m_strZip); });
        EXPECT_FALSE(outcome.bReturned) << "Zip returned " << outcome.bResult;
        EXPECT_EQ(CZipException::CauseMemoryError, outcome.nCause);
        EXPECT_TRUE(outcome.bWriter);
        EXPECT_EQ(m_strZip, outcome.strPath);
        // The archive of the last good run is kept whole.
        EXPECT_TRUE(strOld == ReadTextFile(m_strZip));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFilesIn(m_root.Path()));
        EXPECT_EQ(uHandles, OpenHandles());
        ASSERT_TRUE(m_pPack->Zip(m_strSource.c_str(), m_strZip.c_str()));
        ExpectCompleteArchive();
    }
}

// A stream takes its state when it is set up and its window on the first output, so the failure
// lands in inflateInit2_ and in inflate, for the first entry and for a later one.
TEST_F(MemoryTest, UnZipFailsWithMemoryErrorForEveryFailingAllocation) {
    const std::string strBig = RandomBytes(100000, 3);
    const std::string strArchive = m_root / "in.zip";
    WriteTextFile(strArchive, ZipBuilder()
                                  .Deflated("a.txt", "alpha alpha alpha")
                                  .Stored("s.txt", "stored")
                                  .Deflated("big.bin", strBig)
                                  .Build());
    CZipAllocFault fault;
    fault.Arm(CFault::NEVER);
    ASSERT_TRUE(m_pPack->UnZip(strArchive.c_str(), m_strDest.c_str()));
    const unsigned nAllocs = fault.Disarm();
    ASSERT_GE(nAllocs, 1u);   // the reader's one Inflate state (and zlib's window)
    const size_t uHandles = OpenHandles();
    for (const CFailingCall& call : FailEachInTurn(fault, nAllocs, "allocation ")) {
        const std::string strDest = m_strDest + std::to_string(call.Index());
        bool bWriter = true;
        int nCause = 0;
        call.Run([&] {
            nCause = CauseOf([&] {
                try {
                    CUnZip unzip(strArchive, strDest);
                    unzip.Extract();
                } catch (CZipException* pEx) {
                    bWriter = pEx->m_bWriter;
                    throw;
                }
            });
        });
        EXPECT_EQ(CZipException::CauseMemoryError, nCause);
        EXPECT_FALSE(bWriter);
        bool bResult = true;
        call.Run([&] { bResult = m_pPack->UnZip(strArchive.c_str(), strDest.c_str()); });
        EXPECT_FALSE(bResult);
        EXPECT_EQ(uHandles, OpenHandles());
        // The entry whose stream failed is not there in full.
        EXPECT_FALSE(Exists(strDest + "/big.bin") && ReadTextFile(strDest + "/big.bin") == strBig);
        ASSERT_TRUE(m_pPack->UnZip(strArchive.c_str(), strDest.c_str()));
        EXPECT_TRUE(ReadTextFile(strDest + "/big.bin") == strBig);
    }
}

}  // namespace
