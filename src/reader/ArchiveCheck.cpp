// ArchiveCheck.cpp: the consumers of the extractor's walk that read without writing.
#include "reader/ArchiveCheck.h"

#include "reader/ArchiveWalk.h"

using ZipInterface::LeftOutReason;

namespace {

// Describes each entry; its local header is checked by the walk, its data left unread.
class CLister : public CEntryConsumer {
public:
    CLister(std::vector<ZipInterface::ArchiveEntry>& vecEntries, std::string* pstrComment)
        : m_vecEntries(vecEntries), m_pstrComment(pstrComment) {}
    // Read only when asked for: it costs a read of the file.
    void Begin(CUnzipFile& reader) override {
        if (m_pstrComment) *m_pstrComment = reader.ReadComment();
    }
    void TakeUnsafe(const WalkedEntry& entry) override {
        m_vecEntries.push_back(DescribeEntry(entry.info, entry.strName, entry.bFolder));
    }
    void Take(CUnzipFile&, const WalkedEntry& entry) override { TakeUnsafe(entry); }

private:
    std::vector<ZipInterface::ArchiveEntry>& m_vecEntries;
    std::string* m_pstrComment;
};

// Reads each entry the extractor would open to its end, as the extractor reads it.
class CTester : public CEntryConsumer {
public:
    CTester(CArchiveWalk& walk, CReporter& reporter) : m_walk(walk), m_reporter(reporter) {}
    void TakeUnsafe(const WalkedEntry& entry) override {
        m_reporter.LeftOut(LeftOutReason::UnsafeName, entry.strName, true, entry.info.uUncompressedSize, 0);
    }
    void Take(CUnzipFile& reader, const WalkedEntry& entry) override {
        m_walk.ReadToEnd(reader, [](const uint8_t*, uint32_t) {});
        if (m_reporter.IsOn()) m_reporter.EntryDone(DescribeEntry(entry.info, entry.strName, entry.bFolder));
    }

private:
    CArchiveWalk& m_walk;
    CReporter& m_reporter;
};

}  // namespace

CArchiveCheck::CArchiveCheck(std::string strZipFile, ZipInterface::CFolderPackObserver* pObserver)
    : m_strZipFile(std::move(strZipFile)), m_reporter(pObserver, false, m_strZipFile) {}

void CArchiveCheck::List(std::vector<ZipInterface::ArchiveEntry>& vecEntries, std::string* pstrComment) {
    vecEntries.clear();
    if (pstrComment) pstrComment->clear();
    CArchiveWalk walk(m_strZipFile, m_reporter);
    CLister lister(vecEntries, pstrComment);
    walk.Run(lister, false);
}

void CArchiveCheck::Test() {
    CArchiveWalk walk(m_strZipFile, m_reporter);
    CTester tester(walk, m_reporter);
    walk.Run(tester, true);
}
