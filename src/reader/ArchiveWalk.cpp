// ArchiveWalk.cpp: the one walk over an archive's entries, which hands each to a consumer.
#include "reader/ArchiveWalk.h"

#include <algorithm>
#include <cstdint>

CArchiveWalk::CArchiveWalk(std::string strZipFile, CReporter& reporter)
    : m_strZipFile(std::move(strZipFile)), m_reporter(reporter), m_vecData(DATA_BUFFER_BYTES) {}

void CArchiveWalk::Run(CEntryConsumer& consumer, bool bTotals) {
    CUnzipFile reader(m_strZipFile.c_str());
    consumer.Begin(reader);
    if (bTotals && m_reporter.IsOn()) {
        uint64_t uEntries = 0;
        uint64_t uBytes = 0;
        reader.SumEntries(uEntries, uBytes);
        // A count past 32 bits needs a directory of hundreds of gigabytes; the progress saturates.
        m_reporter.Start(uBytes, static_cast<uint32_t>(std::min<uint64_t>(uEntries, UINT32_MAX)));
    }
    EntryInfo info = EntryInfo();
    info.tModified = 0;
    // An archive of no entries hands on none, and is as sound as its records.
    for (bool bMore = reader.GoToFirstEntry(); bMore; bMore = reader.GoToNextEntry()) {
        const std::string& strName = m_entryName.Read(reader, info);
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
