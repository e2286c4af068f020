// ToolObserver.h: what the tool does with the library's callbacks: the choice of entries, the
// progress line, the -v names, warnings for what was left out, the failure's account, and the
// cancel after a signal.
#pragma once

#include <FolderPack.h>

#include <cstdint>
#include <string>
#include <utility>

#include "EntryChoice.h"
#include "Messages.h"
#include "ProgressLine.h"

class CToolObserver : public ZipInterface::CFolderPackObserver {
public:
    // strDest: the destination folder of an unzip, else empty.
    CToolObserver(Operation operation, bool bVerbose, CProgressLine& progressLine, std::string strDest);

    ZipInterface::Answer OnProgress(const ZipInterface::Progress& progress) override;
    ZipInterface::Answer OnEntry(const ZipInterface::ArchiveEntry& entry) override;
    ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override;
    void OnFailure(const ZipInterface::Failure& failure) override;
    ZipInterface::Answer OnConsider(const ZipInterface::ArchiveEntry& entry) override;

    // The patterns entries are chosen by; without, every one is taken.
    void ChooseBy(CEntryChoice choice) { m_choice = std::move(choice); }
    const CEntryChoice& Choice() const { return m_choice; }
    // The replace policy the unzip runs with, for the words of a kept file.
    void SetReplacePolicy(ZipInterface::ReplacePolicy policy) { m_replacePolicy = policy; }

    // True once a callback answered Cancel.
    bool Cancelled() const { return m_bCancelled; }
    uint64_t Entries() const { return m_uEntries; }
    // The uncompressed bytes of the entries done.
    uint64_t EntryBytes() const { return m_uEntryBytes; }
    uint64_t LeftOutCount() const { return m_uLeftOut; }
    bool Failed() const { return m_bFailed; }
    const ZipInterface::Failure& LastFailure() const { return m_failure; }

private:
    // Cancel once a signal asked the work to stop, and from then on.
    ZipInterface::Answer Reply();
    // Blanks the progress line before a line on stdout, which shares the terminal.
    void MakeRoomOnStdout();

    Operation m_operation;
    bool m_bVerbose;
    bool m_bStdoutIsTerminal;
    CProgressLine& m_progressLine;
    std::string m_strDest;
    bool m_bCancelled;
    uint64_t m_uEntries;
    uint64_t m_uEntryBytes;
    uint64_t m_uLeftOut;
    bool m_bFailed;
    ZipInterface::Failure m_failure;
    CEntryChoice m_choice;
    ZipInterface::ReplacePolicy m_replacePolicy;
};
