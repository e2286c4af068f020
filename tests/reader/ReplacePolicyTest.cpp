// ReplacePolicyTest.cpp: what UnZip does with an existing file of an entry's name under each replace
// policy, against older, equal and newer files, DOS and exact entry times.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/BaseFile.h"
#include "reader/ArchiveCheck.h"
#include "reader/UnZipFixture.h"
#include "support/RecordingObserver.h"
#include "support/ZipBuilder.h"

namespace {

using ZipInterface::LeftOutReason;
using ZipInterface::ReplacePolicy;

const uint32_t kDos2024 = 0x58210000;       // 2024-01-01 00:00:00 as a DOS date and time
const uint32_t kExactOdd = 1704067201;      // 2024-01-01 00:00:01 UTC, an extended timestamp

// An extended timestamp block holding the modification time alone.
std::string Timestamp(uint32_t uSeconds) {
    std::string strBlock;
    Put16(strBlock, 0x5455);
    Put16(strBlock, 5);
    strBlock += '\x01';
    Put32(strBlock, uSeconds);
    return strBlock;
}

void SetTime(const std::string& strPath, int64_t tModified) {
    CBaseFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), BF_ACCESS_WRITE));
    ASSERT_TRUE(file.SetModifiedTime(tModified));
}

// The time UnZip gives the file of the archive's first entry, as List tells it: a DOS time is
// read in the local zone, which the Windows build takes from the system.
int64_t FirstEntryTime(const std::string& strZipPath) {
    std::vector<ZipInterface::ArchiveEntry> vecEntries;
    CArchiveCheck(strZipPath).List(vecEntries);
    return vecEntries.empty() ? 0 : vecEntries[0].tModified;
}

class ReplacePolicyTest : public UnZipTest {};

}  // namespace

TEST_F(ReplacePolicyTest, ExistingFilesAreKeptOrReplacedAsThePolicySays) {
    const struct {
        const char* pszWhat;
        ReplacePolicy policy;
        bool bExact;        // the entry's time is kExactOdd from its extra field, else kDos2024's
        bool bExisting;
        int64_t nExisting;  // the file's time less the entry's
        bool bKept;
    } kCases[] = {
        {"always, newer file", ReplacePolicy::Always, false, true, 100, false},
        {"never, older file", ReplacePolicy::Never, false, true, -100, true},
        {"never, no file", ReplacePolicy::Never, false, false, 0, false},
        {"if newer, no file", ReplacePolicy::IfNewer, false, false, 0, false},
        {"if newer, older file", ReplacePolicy::IfNewer, false, true, -2, false},
        {"if newer, same time", ReplacePolicy::IfNewer, false, true, 0, true},
        {"if newer, newer file", ReplacePolicy::IfNewer, false, true, 10, true},
        // Packed from a file one second before a DOS step, the entry got that step: the file is
        // its own.
        {"if newer, odd second below a DOS time", ReplacePolicy::IfNewer, false, true, -1, true},
        // An exact time has no steps: one second older is older.
        {"if newer, exact time one second later", ReplacePolicy::IfNewer, true, true, -1, false},
        {"if newer, exact time equal", ReplacePolicy::IfNewer, true, true, 0, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strDest = m_strDest + "/" + std::to_string(&c - kCases);
        const std::string strFile = strDest + "/sub/f.txt";
        ZipBuilder builder;
        builder.Stored("sub/f.txt", "new").DosTime(kDos2024);
        if (c.bExact) builder.CentralExtra(Timestamp(kExactOdd));
        // Read only when replaced: a kept file's entry is not read, so its bad CRC-32 goes unseen.
        if (c.bKept) builder.PatchLocal(14, 0xDEADBEEF, 4).PatchCentral(16, 0xDEADBEEF, 4);
        builder.Stored("after.txt", "after");
        const std::string strPath = WriteArchive(m_archiveDir, builder.Build());
        const int64_t tEntry = FirstEntryTime(strPath);
        ASSERT_EQ(c.bExact ? 1 : 0, tEntry & 1);
        if (c.bExisting) {
            WriteTextFile(strFile, "old");
            SetTime(strFile, tEntry + c.nExisting);
        }
        CRecordingObserver observer;
        const int nCause = CauseOf([&] {
            CUnZip unzip(strPath, strDest, &observer);
            unzip.SetReplacePolicy(c.policy);
            unzip.Extract();
        });
        ASSERT_EQ(kOk, nCause);
        EXPECT_EQ(c.bKept ? "old" : "new", ReadTextFile(strFile));
        EXPECT_EQ("after", ReadTextFile(strDest + "/after.txt"));
        ASSERT_EQ(c.bKept ? 1u : 0u, observer.vecLeftOut.size());
        if (c.bKept) {
            EXPECT_EQ(LeftOutReason::KeptExisting, observer.vecLeftOut[0].reason);
            EXPECT_EQ("sub/f.txt", observer.vecLeftOut[0].strPath);
        }
        EXPECT_TRUE(TemporariesIn(strDest).empty());
    }
}

// A folder at the name is no file to keep: the entry fails on it as it always has.
TEST_F(ReplacePolicyTest, FolderAtTheNameIsNotKept) {
    std::filesystem::create_directories(m_strDest + "/f.txt");
    const std::string strPath = WriteArchive(m_archiveDir, ZipBuilder().Stored("f.txt", "new").Build());
    for (const ReplacePolicy policy : {ReplacePolicy::Never, ReplacePolicy::IfNewer}) {
        CRecordingObserver observer;
        const int nCause = CauseOf([&] {
            CUnZip unzip(strPath, m_strDest, &observer);
            unzip.SetReplacePolicy(policy);
            unzip.Extract();
        });
        EXPECT_NE(kOk, nCause);
        EXPECT_TRUE(observer.vecLeftOut.empty());
    }
}
