// EntryChoice.h: which files and folders zip takes (-x, -i), and which entries unzip, list and
// test work on (their patterns), answered entry by entry; and which patterns matched nothing.
#pragma once

#include <FolderPack.h>

#include <cstdint>
#include <string>
#include <vector>

class CEntryChoice {
public:
    // Takes everything: no pattern was given.
    CEntryChoice();
    // unzip, list, test: the entries whose name matches one of vecPatterns.
    static CEntryChoice OfEntries(std::vector<std::string> vecPatterns);
    // zip: the files whose path below the source matches no vecExclude and, when vecInclude holds
    // any, one of vecInclude. A folder is walked while something below it could be taken, and
    // then keeps its entry: the library leaves out a folder only with all below it.
    static CEntryChoice OfSources(std::vector<std::string> vecExclude, std::vector<std::string> vecInclude);

    // Whether an item the library asks about is worked on (OnConsider's entry); counts it.
    bool Takes(const ZipInterface::ArchiveEntry& entry);

    // Whether patterns were given at all.
    bool Chooses() const { return !m_vecPatterns.empty() || !m_vecExclude.empty() || !m_vecInclude.empty(); }
    uint64_t Considered() const { return m_uConsidered; }
    uint64_t Chosen() const { return m_uChosen; }
    // The entry patterns (unzip, list, test) that no entry matched, in the order given.
    std::vector<std::string> Unmatched() const;

private:
    bool TakesSource(const std::string& strName, bool bFolder) const;

    std::vector<std::string> m_vecPatterns;
    std::vector<bool> m_vecMatched;   // beside m_vecPatterns
    std::vector<std::string> m_vecExclude;
    std::vector<std::string> m_vecInclude;
    bool m_bSources;
    uint64_t m_uConsidered;
    uint64_t m_uChosen;
};
