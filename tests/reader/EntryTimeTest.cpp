// EntryTimeTest.cpp: the exact times of the extended-timestamp and NTFS extra blocks reach the
// unpacked files and the listing; a block that is not sane leaves the DOS time.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support/PosixCompat.h"

#include "FolderPack.h"
#include "reader/UnZipFixture.h"
#include "support/ScopedEnv.h"
#include "support/ZipBuilder.h"

namespace {

// Berlin's rule written out, the same as the zone for 2023 and 2024 and understood without the
// zone database. 2023-10-29 02:30 happens there twice: in summer time, then in winter time.
const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
const int64_t kFirstHalfPastTwo = 1698539400;    // 2023-10-29 00:30:00 UTC = 02:30:00 CEST
const int64_t kSecondHalfPastTwo = 1698543000;   // 2023-10-29 01:30:00 UTC = 02:30:00 CET
const uint32_t kDosHalfPastTwo = 0x575D13C0;     // 2023-10-29 02:30:00 as a DOS date and time
const uint32_t kDos2024 = 0x58210000;            // 2024-01-01 00:00:00
const int64_t kDos2024InBerlin = 1704063600;     // 2023-12-31 23:00:00 UTC

// An extended timestamp block: its flags byte, then uBytes of the 32-bit time (4 for all of it).
std::string Timestamp(uint32_t uSeconds, uint8_t uFlags = 1, size_t uBytes = 4) {
    std::string strBlock;
    Put16(strBlock, 0x5455);
    Put16(strBlock, static_cast<uint32_t>(1 + uBytes));
    strBlock += static_cast<char>(uFlags);
    std::string strTime;
    Put32(strTime, uSeconds);
    return strBlock + strTime.substr(0, uBytes);
}

// The FILETIME of a second since 1970, plus uTicks of 100 ns.
uint64_t FileTimeOf(int64_t tSeconds, uint64_t uTicks = 0) {
    return static_cast<uint64_t>(tSeconds + 11644473600LL) * 10000000u + uTicks;
}

// An NTFS block: the reserved word, then the times attribute (tag 1) of uTagSize bytes holding
// the modification time and, where room, access and creation times of 0 as 7-Zip writes them.
std::string Ntfs(uint64_t uModified, uint32_t uTagSize = 24) {
    std::string strTimes;
    Put32(strTimes, static_cast<uint32_t>(uModified));
    Put32(strTimes, static_cast<uint32_t>(uModified >> 32));
    strTimes.resize(uTagSize, '\0');
    std::string strBlock;
    Put16(strBlock, 0x000A);
    Put16(strBlock, 8 + uTagSize);
    Put32(strBlock, 0);
    Put16(strBlock, 1);
    Put16(strBlock, uTagSize);
    return strBlock + strTimes;
}

// A block of an id no time is read from, before the one that holds the time.
std::string OtherBlock() {
    std::string strBlock;
    Put16(strBlock, 0x7875);   // Info-ZIP's Unix owner
    Put16(strBlock, 3);
    return strBlock + std::string("\x01\x00\x00", 3);
}

class EntryTimeTest : public UnZipTest {
protected:
    const CScopedEnv m_tz{"TZ", kBerlin};
};

}  // namespace

TEST_F(EntryTimeTest, ExactTimesComeFromSaneExtraBlocks) {
    const struct {
        const char* pszWhat;
        uint32_t uDosDateTime;
        std::string strExtra;
        int64_t tExpected;
    } kCases[] = {
        {"timestamp, the first 02:30", kDosHalfPastTwo, Timestamp(kFirstHalfPastTwo), kFirstHalfPastTwo},
        {"timestamp, the second 02:30", kDosHalfPastTwo, Timestamp(kSecondHalfPastTwo), kSecondHalfPastTwo},
        {"timestamp whose flags announce times the central header leaves out", kDosHalfPastTwo,
         Timestamp(kFirstHalfPastTwo, 7), kFirstHalfPastTwo},
        {"timestamp after another block", kDosHalfPastTwo, OtherBlock() + Timestamp(kFirstHalfPastTwo),
         kFirstHalfPastTwo},
        {"NTFS, the first 02:30", kDosHalfPastTwo, Ntfs(FileTimeOf(kFirstHalfPastTwo)), kFirstHalfPastTwo},
        {"NTFS, the second 02:30", kDosHalfPastTwo, Ntfs(FileTimeOf(kSecondHalfPastTwo)), kSecondHalfPastTwo},
        {"NTFS with a fraction: the second it is in", kDosHalfPastTwo,
         Ntfs(FileTimeOf(kFirstHalfPastTwo, 9999999)), kFirstHalfPastTwo},
        {"both, timestamp first: the timestamp", kDosHalfPastTwo,
         Timestamp(kFirstHalfPastTwo) + Ntfs(FileTimeOf(kSecondHalfPastTwo)), kFirstHalfPastTwo},
        {"both, NTFS first: the timestamp", kDosHalfPastTwo,
         Ntfs(FileTimeOf(kSecondHalfPastTwo)) + Timestamp(kFirstHalfPastTwo), kFirstHalfPastTwo},
        {"both, the timestamp without a time: NTFS", kDosHalfPastTwo,
         Timestamp(kSecondHalfPastTwo, 2) + Ntfs(FileTimeOf(kFirstHalfPastTwo)), kFirstHalfPastTwo},
        {"timestamp too short for its time", kDos2024, Timestamp(kFirstHalfPastTwo, 1, 3), kDos2024InBerlin},
        {"timestamp without the modification time", kDos2024, Timestamp(kFirstHalfPastTwo, 2), kDos2024InBerlin},
        {"timestamp of 0", kDos2024, Timestamp(0), kDos2024InBerlin},
        {"timestamp with bit 31 set", kDos2024, Timestamp(0x80000000u | kFirstHalfPastTwo), kDos2024InBerlin},
        {"timestamp block past the field's end", kDos2024, Timestamp(kFirstHalfPastTwo).substr(0, 7),
         kDos2024InBerlin},
        {"NTFS times attribute of 20 bytes", kDos2024, Ntfs(FileTimeOf(kFirstHalfPastTwo), 20), kDos2024InBerlin},
        {"NTFS times attribute of 32 bytes", kDos2024, Ntfs(FileTimeOf(kFirstHalfPastTwo), 32), kDos2024InBerlin},
        {"NTFS time of 0", kDos2024, Ntfs(0), kDos2024InBerlin},
        {"NTFS time before 1970", kDos2024, Ntfs(FileTimeOf(0) - 1), kDos2024InBerlin},
        {"NTFS block cut short", kDos2024, Ntfs(FileTimeOf(kFirstHalfPastTwo)).substr(0, 30), kDos2024InBerlin},
    };
    ZipInterface::CFolderPack* pPack = ZipInterface::CFolderPack::CreateInstance();
    ASSERT_NE(nullptr, pPack);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        std::filesystem::remove_all(m_strDest);
        const std::string strZip = ZipBuilder()
                                       .Stored("f.txt", "data").DosTime(c.uDosDateTime).CentralExtra(c.strExtra)
                                       .Directory("d/").DosTime(c.uDosDateTime).CentralExtra(c.strExtra)
                                       .Build();
        ASSERT_EQ(kOk, Extract(strZip));
        struct stat st;
        ASSERT_EQ(0, ::stat((m_strDest + "/f.txt").c_str(), &st));
        EXPECT_EQ(c.tExpected, static_cast<int64_t>(st.st_mtime));
        ASSERT_EQ(0, ::stat((m_strDest + "/d").c_str(), &st));
        EXPECT_EQ(c.tExpected, static_cast<int64_t>(st.st_mtime));
        // The listing gives the host the time the files got.
        std::vector<ZipInterface::ArchiveEntry> vecEntries;
        ASSERT_TRUE(pPack->List(WriteArchive(m_archiveDir, strZip).c_str(), vecEntries));
        ASSERT_EQ(2u, vecEntries.size());
        EXPECT_EQ(c.tExpected, vecEntries[0].tModified);
        EXPECT_EQ(c.tExpected, vecEntries[1].tModified);
    }
    ZipInterface::CFolderPack::ReleaseInstance();
}
