// ArchiveWalk.cpp: the one walk over an archive's entries, which hands each to a consumer.
#include "reader/ArchiveWalk.h"

#include <algorithm>
#include <cstdint>

CArchiveWalk::CArchiveWalk(std::string strZipFile, CReporter& reporter)
    : m_strZipFile(std::move(strZipFile)), m_reporter(reporter), m_vecData(DATA_BUFFER_BYTES) {}

void CArchiveWalk::Run(CEntryConsumer& consumer, bool bTotals) {
    CUnzipFile reader(m_strZipFile.c_str());
    consumer.Begin(reader);
    m_vecKept.clear();
    if (bTotals && m_reporter.IsOn()) AskAndSum(reader);
    EntryInfo info = EntryInfo();
    info.tModified = 0;
    // An archive of no entries hands on none, and is as sound as its records.
    size_t uIndex = 0;
    for (bool bMore = reader.GoToFirstEntry(); bMore; bMore = reader.GoToNextEntry(), ++uIndex) {
        const std::string& strName = m_entryName.Read(reader, info);
        const bool bKept = uIndex < m_vecKept.size() ? m_vecKept[uIndex] : Consider(info, strName);
        if (!bKept) continue;
        reader.SetEntryForErrors(strName);
        bool bFolder = false;
        const bool bSafe = SplitSafeName(strName, m_vecLevels, bFolder);
        const WalkedEntry entry{info, strName, m_vecLevels, bFolder};
        if (!bSafe) {
            consumer.TakeUnsafe(entry);
        } else {
            // A folder's local header too: an entry is sound or not whatever it names, and one
            // that lies about where it lives fails every consumer alike.
            reader.OpenCurrentEntry();
            consumer.Take(reader, entry);
            reader.CloseCurrentEntry();
        }
        // The next central header's faults concern no entry whose name is known.
        reader.SetEntryForErrors(std::string());
    }
    reader.CloseArchive();
}

bool CArchiveWalk::Consider(const EntryInfo& info, const std::string& strName) {
    if (!m_reporter.IsOn()) return true;
    // Unsafe names are asked about too, a folder's told by its final separator: a host that skips
    // one hears nothing of it.
    bool bFolder = false;
    SplitSafeName(strName, m_vecLevels, bFolder);
    return m_reporter.Consider(DescribeEntry(info, strName, bFolder));
}

void CArchiveWalk::AskAndSum(CUnzipFile& reader) {
    EntryInfo info = EntryInfo();
    info.tModified = 0;
    uint64_t uEntries = 0;
    uint64_t uBytes = 0;
    // The central headers are walked as SumEntries walks them, raising as it does. A name that
    // cannot be read ends the asking there: the walk raises for that entry at its turn, after the
    // entries before it were worked on, as without an observer.
    for (bool bMore = reader.GoToFirstEntry(); bMore; bMore = reader.GoToNextEntry()) {
        const std::string* pstrName = nullptr;
        try {
            pstrName = &m_entryName.Read(reader, info);
        } catch (CZipException* pEx) {
            delete pEx;
            break;
        }
        const bool bKept = Consider(info, *pstrName);
        m_vecKept.push_back(bKept);
        if (!bKept) continue;
        ++uEntries;
        uBytes += info.uUncompressedSize;
    }
    // A count past 32 bits needs a directory of hundreds of gigabytes; the progress saturates.
    m_reporter.Start(uBytes, static_cast<uint32_t>(std::min<uint64_t>(uEntries, UINT32_MAX)));
}
