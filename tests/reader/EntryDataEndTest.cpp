// EntryDataEndTest.cpp: entry data must end where its sizes say, for the reader, UnZip and Test alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/ZUBaseFile.h"
#include "reader/ReaderTestUtil.h"
#include "reader/UnzipFile.h"
#include "support/ZipBuilder.h"

namespace {

const int kOk = 0;
const int kBad = CZipException::CauseBadArchive;
const char kBadData[] = "bad compressed data";
const char kSizes[] = "sizes do not match";
const char kOldBytes[] = "old bytes, which must survive";

// Deflate blocks written by hand: a stored block that is not the last, and two final empty ones.
std::string StoredBlock(const std::string& strData) {
    const uint32_t uLength = static_cast<uint32_t>(strData.size());
    std::string str(1, '\0');
    Put16(str, uLength);
    Put16(str, ~uLength & 0xFFFF);
    return str + strData;
}
const std::string kFinalEmptyStored("\x01\x00\x00\xFF\xFF", 5);
const std::string kFinalEmptyFixed("\x03\x00", 2);

// An entry a.txt holding strEncoded, declared (sizes and CRC-32) as strDeclared.
std::string Entry(uint32_t uMethod, const std::string& strEncoded, const std::string& strDeclared) {
    return ZipBuilder().Raw("a.txt", uMethod, strEncoded, strDeclared).Build();
}

// The reader's verdict on the first entry read to its end as the extractor reads it, with the
// reader's words for it.
struct Verdict {
    int nCause = 0;
    std::string strWords;
    std::string strData;
};
Verdict ReadToTheEnd(const std::string& strZip) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, strZip);
    Verdict verdict;
    verdict.nCause = CauseOf([&] {
        CUnzipFile reader(strPath.c_str());
        reader.OpenCurrentEntry();
        std::vector<char> vecBuffer(65536);
        int32_t nRead = 0;
        do {
            nRead = reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
            verdict.strData.append(vecBuffer.data(), static_cast<size_t>(nRead > 0 ? nRead : 0));
        } while (nRead > 0);
        reader.CloseCurrentEntry();
        reader.CloseArchive();
    });
    if (verdict.nCause != kOk) verdict.strWords = LastRaisedFailure().strSystemReason;
    return verdict;
}

class CLastFailure : public ZipInterface::CFolderPackObserver {
public:
    void OnFailure(const ZipInterface::Failure& failure) override { m_failure = failure; }
    ZipInterface::Failure m_failure{};
};

// UnZip and Test through the host's door, into a destination that holds an a.txt already.
class EntryDataEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
        m_pPack->SetObserver(&m_observer);
    }
    void TearDown() override { ZipInterface::CFolderPack::ReleaseInstance(); }

    TempDir m_dir;
    CLastFailure m_observer;
    ZipInterface::CFolderPack* m_pPack = nullptr;
};

}  // namespace

TEST_F(EntryDataEndTest, DataThatDoesNotEndWhereItsSizesSayIsDamaged) {
    const std::string strRandom = MixedBytes(65537, 7);
    const struct {
        const char* pszWhat;
        std::string strZip;
        const char* pszWords;
    } kCases[] = {
        {"deflated past the declared size", Entry(8, RawDeflate("hello world\n"), "hello"), kBadData},
        {"deflated past the declared size, which fills a read", Entry(8, RawDeflate(strRandom), strRandom.substr(0, 65536)),
         kBadData},
        {"declared empty, its stream holds data", Entry(8, RawDeflate("surprise\n"), ""), kBadData},
        {"declared empty and deflated, no stream at all", Entry(8, "", ""), kBadData},
        {"declared empty, its stream does not end", Entry(8, StoredBlock(""), ""), kBadData},
        {"the stream does not end within the compressed size", Entry(8, StoredBlock("hello"), "hello"), kBadData},
        {"one byte after the stream's end", Entry(8, RawDeflate("hello") + "X", "hello"), kBadData},
        {"nine bytes after the stream's end", Entry(8, RawDeflate("hello") + "XXXXXXXXX", "hello"), kBadData},
        {"one byte after the stream's end, the size filling a read",
         Entry(8, RawDeflate(strRandom.substr(0, 65536)) + "X", strRandom.substr(0, 65536)), kBadData},
        {"stored, compressed size above the size", Entry(0, "hello world\n", "hello"), kSizes},
        {"stored, compressed size below the size", Entry(0, "hello", "hello world\n"), kSizes},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const Verdict verdict = ReadToTheEnd(c.strZip);
        EXPECT_EQ(kBad, verdict.nCause);
        EXPECT_EQ(c.pszWords, verdict.strWords);

        const std::string strZip = m_dir / "a.zip";
        const std::string strDest = m_dir / "dest";
        std::filesystem::remove_all(strDest);
        WriteTextFile(strDest + "/a.txt", kOldBytes);
        WriteTextFile(strZip, c.strZip);
        m_observer.m_failure = ZipInterface::Failure();
        EXPECT_FALSE(m_pPack->UnZip(strZip.c_str(), strDest.c_str()));
        EXPECT_EQ(kBad, m_observer.m_failure.nCause);
        EXPECT_EQ(c.pszWords, m_observer.m_failure.strSystemReason);
        // Nothing replaced and nothing left beside it.
        EXPECT_EQ(kOldBytes, ReadTextFile(strDest + "/a.txt"));
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(strDest), std::filesystem::directory_iterator()));

        m_observer.m_failure = ZipInterface::Failure();
        EXPECT_FALSE(m_pPack->Test(strZip.c_str()));
        EXPECT_EQ(kBad, m_observer.m_failure.nCause);
        EXPECT_EQ(c.pszWords, m_observer.m_failure.strSystemReason);
    }
}

TEST_F(EntryDataEndTest, DataThatEndsWhereItsSizesSayIsSound) {
    // The first read of the input ends with the stored block, so that its end comes only with
    // the next: the read-ahead holds 65536 bytes from the local header (30 bytes and the name).
    const std::string strFirstRead = MixedBytes(65536 - 30 - 5 - 5, 8);
    const std::string strExact = MixedBytes(65536, 9);
    const struct {
        const char* pszWhat;
        std::string strZip;
        std::string strData;
    } kCases[] = {
        {"deflated empty", Entry(8, kFinalEmptyFixed, ""), ""},
        {"deflated empty as a final empty stored block", Entry(8, kFinalEmptyStored, ""), ""},
        {"stored empty", Entry(0, "", ""), ""},
        {"a final empty block after the data", Entry(8, StoredBlock("hello") + kFinalEmptyStored, "hello"), "hello"},
        {"the end in the next read of the input", Entry(8, StoredBlock(strFirstRead) + kFinalEmptyFixed, strFirstRead),
         strFirstRead},
        {"deflated, the size filling a read", Entry(8, RawDeflate(strExact), strExact), strExact},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const Verdict verdict = ReadToTheEnd(c.strZip);
        EXPECT_EQ(kOk, verdict.nCause) << verdict.strWords;
        EXPECT_TRUE(verdict.strData == c.strData);

        const std::string strZip = m_dir / "a.zip";
        const std::string strDest = m_dir / "dest";
        WriteTextFile(strZip, c.strZip);
        EXPECT_TRUE(m_pPack->UnZip(strZip.c_str(), strDest.c_str()));
        EXPECT_TRUE(ReadTextFile(strDest + "/a.txt") == c.strData);
        EXPECT_TRUE(m_pPack->Test(strZip.c_str()));
    }
}

// The verdict on a damaged end stays: a stream looked at again past its end must not pass.
TEST(EntryDataEndVerdictTest, RepeatsOnEveryLaterCall) {
    TempDir dir;
    const std::string strPath = WriteArchive(dir, Entry(8, RawDeflate("hello world\n"), "hello"));
    CUnzipFile reader(strPath.c_str());
    reader.OpenCurrentEntry();
    std::vector<char> vecBuffer(16);
    EXPECT_EQ(kBad, CauseOf([&] { reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())); }));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(kBad, CauseOf([&] { reader.ReadCurrentEntry(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size())); }));
    }
    EXPECT_EQ(kBad, CauseOf([&] { reader.CloseCurrentEntry(); }));
    EXPECT_EQ(kBad, CauseOf([&] { reader.CloseArchive(); }));
}
