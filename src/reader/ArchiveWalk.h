// ArchiveWalk.h: the one walk over an archive's entries that unpacking, testing and listing share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/EntryInfo.h"
#include "foundation/Reporter.h"
#include "reader/EntryName.h"
#include "reader/UnzipFile.h"

// One entry as the walk hands it on; valid during that call only.
struct WalkedEntry {
    const EntryInfo& info;
    const std::string& strName;                  // as the observer hears it (CEntryName)
    const std::vector<std::string>& vecLevels;   // its levels below the destination (SplitSafeName)
    bool bFolder;                                // it names a folder
};

// What the walk hands each entry to. Each consumer decides what to do with an entry; what the
// archive is found to be (every check of its records and, for those read, of its data) is the
// walk's and the reader's, so that unpacking, testing and listing give one verdict.
class CEntryConsumer {
public:
    virtual ~CEntryConsumer() = default;
    // Once the archive is open (its end records and any first central header read and found sound),
    // before any entry: the place for what must wait until then, such as a destination folder.
    virtual void Begin(CUnzipFile& reader) { static_cast<void>(reader); }
    // An entry whose name SplitSafeName refuses; its local header is never read.
    virtual void TakeUnsafe(const WalkedEntry& entry) = 0;
    // An entry of a safe name, folders included, open: its local header checked against its
    // central one and its bytes claimed. The consumer reads it to its end (ReadToEnd) or not at
    // all; the walk closes it afterwards.
    virtual void Take(CUnzipFile& reader, const WalkedEntry& entry) = 0;
};

class CArchiveWalk {
public:
    static constexpr uint32_t DATA_BUFFER_BYTES = 65536;

    // reporter, which must outlive the walk, receives the totals.
    CArchiveWalk(std::string strZipFile, CReporter& reporter);

    // Opens the archive, sums the totals for the reporter when bTotals and it has an observer,
    // hands every entry on in the archive's order and closes the archive. With an observer, each
    // entry is first put to it once (CReporter::Consider, as OnEntry would describe it): one it
    // skips is not handed on, its local header never read, and the totals leave it out; asked
    // while the totals are summed, the answers are kept for the entries' turn. Raises CZipException*
    // at the first fault of the archive and with whatever a consumer raises; every raise made
    // while an entry is worked on names that entry (Failure::strEntryName).
    void Run(CEntryConsumer& consumer, bool bTotals);

    // Reads the open entry to its end through the walk's buffer, hands each piece to
    // fnPiece(const uint8_t* pData, uint32_t uBytes), counts it as done, and closes the entry,
    // which raises on a CRC-32 mismatch.
    template <class Fn>
    void ReadToEnd(CUnzipFile& reader, Fn&& fnPiece) {
        int32_t nRead = 0;
        do {
            nRead = reader.ReadCurrentEntry(m_vecData.data(), static_cast<uint32_t>(m_vecData.size()));
            if (nRead > 0) fnPiece(m_vecData.data(), static_cast<uint32_t>(nRead));
            m_reporter.AddBytes(static_cast<uint64_t>(nRead));
        } while (nRead > 0);
        // The data was all delivered, since only the end reads short.
        reader.CloseCurrentEntry();
    }

    // Reads the open entry to its end, counting into uBytesRead what it read so far (also when it
    // raises) without reporting it, and closes it, which raises on a CRC-32 mismatch: the check of
    // an entry whose bytes are reported later, in their turn.
    void CheckToEnd(CUnzipFile& reader, uint64_t& uBytesRead) {
        int32_t nRead = 0;
        do {
            nRead = reader.ReadCurrentEntry(m_vecData.data(), static_cast<uint32_t>(m_vecData.size()));
            uBytesRead += static_cast<uint64_t>(nRead);
        } while (nRead > 0);
        reader.CloseCurrentEntry();
    }

    const std::string& ZipFile() const { return m_strZipFile; }

private:
    std::string m_strZipFile;
    CReporter& m_reporter;
    CEntryName m_entryName;
    std::vector<std::string> m_vecLevels;
    std::vector<uint8_t> m_vecData;
    // Whether the host keeps each entry, asked while the totals were summed; the entries past its
    // end (all of them without totals) are asked at their turn.
    std::vector<bool> m_vecKept;

    // Asks the host about every entry and sums the totals of those it keeps into the reporter.
    void AskAndSum(CUnzipFile& reader);
    // Asks the host about the current entry, named strName; true to work on it.
    bool Consider(const EntryInfo& info, const std::string& strName);
};
