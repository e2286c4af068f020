// ArchiveCheck.cpp: the consumers of the extractor's walk that read without writing.
#include "reader/ArchiveCheck.h"

#include "reader/ArchiveWalk.h"
#include "reader/EntryPipeline.h"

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

// Reads each entry the extractor would open to its end, as the extractor reads it: on this thread,
// or, with a pipeline, on its workers, each reported here in its turn.
class CTester : public CEntryConsumer {
public:
    CTester(CArchiveWalk& walk, CReporter& reporter, CEntryPipeline* pPipeline)
        : m_walk(walk), m_reporter(reporter), m_pPipeline(pPipeline) {}
    void TakeUnsafe(const WalkedEntry& entry) override {
        if (!m_pPipeline) {
            m_reporter.LeftOut(LeftOutReason::UnsafeName, entry.strName, true, entry.info.uUncompressedSize, 0);
            return;
        }
        m_pPipeline->SubmitReady([this, strName = entry.strName, uSize = entry.info.uUncompressedSize] {
            m_reporter.LeftOut(LeftOutReason::UnsafeName, strName, true, uSize, 0);
        });
    }
    void Take(CUnzipFile& reader, const WalkedEntry& entry) override {
        if (!m_pPipeline) {
            m_walk.ReadToEnd(reader, [](const uint8_t*, uint32_t) {});
            if (m_reporter.IsOn()) m_reporter.EntryDone(DescribeEntry(entry.info, entry.strName, entry.bFolder));
            return;
        }
        // Described now, while the walk's copy is valid; told only in its turn.
        const ZipInterface::ArchiveEntry described = DescribeEntry(entry.info, entry.strName, entry.bFolder);
        m_pPipeline->SubmitChecked(reader.CurrentEntryPlace(), entry.strName, entry.info.uCompressedSize,
                                   [this, described] {
                                       if (m_reporter.IsOn()) m_reporter.EntryDone(described);
                                   });
    }

private:
    CArchiveWalk& m_walk;
    CReporter& m_reporter;
    CEntryPipeline* m_pPipeline;
};

}  // namespace

CArchiveCheck::CArchiveCheck(std::string strZipFile, ZipInterface::CFolderPackObserver* pObserver, unsigned uThreads)
    : m_strZipFile(std::move(strZipFile)), m_reporter(pObserver, false, m_strZipFile), m_uThreads(uThreads) {}

void CArchiveCheck::List(std::vector<ZipInterface::ArchiveEntry>& vecEntries, std::string* pstrComment) {
    vecEntries.clear();
    if (pstrComment) pstrComment->clear();
    CArchiveWalk walk(m_strZipFile, m_reporter);
    CLister lister(vecEntries, pstrComment);
    walk.Run(lister, false);
}

void CArchiveCheck::Test() {
    CArchiveWalk walk(m_strZipFile, m_reporter);
    if (m_uThreads <= 1) {
        CTester tester(walk, m_reporter, nullptr);
        walk.Run(tester, true);
        return;
    }
    // The calling thread is one of the threads: it reports.
    CEntryPipeline pipeline(m_strZipFile, m_uThreads - 1, m_reporter);
    CTester tester(walk, m_reporter, &pipeline);
    pipeline.RunInOrder([&] { walk.Run(tester, true); });
}
