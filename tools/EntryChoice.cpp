// EntryChoice.cpp: the patterns put to each name, as unzip puts its own and zip its -x and -i.
#include "EntryChoice.h"

#include <utility>

#include "Pattern.h"

namespace {

bool AnyMatches(const std::vector<std::string>& vecPatterns, const std::string& strName) {
    for (const std::string& strPattern : vecPatterns)
        if (MatchesPattern(strPattern, strName)) return true;
    return false;
}

// Whether every name below a folder that matches strPattern matches too: so when the pattern ends
// in a '*' (not an escaped one), which takes whatever follows.
bool TakesAllBelow(const std::string& strPattern) {
    const size_t uSize = strPattern.size();
    return uSize > 0 && strPattern[uSize - 1] == '*' && (uSize == 1 || strPattern[uSize - 2] != '\\');
}

}  // namespace

CEntryChoice::CEntryChoice() : m_bSources(false), m_uConsidered(0), m_uChosen(0) {}

CEntryChoice CEntryChoice::OfEntries(std::vector<std::string> vecPatterns) {
    CEntryChoice choice;
    choice.m_vecMatched.assign(vecPatterns.size(), false);
    choice.m_vecPatterns = std::move(vecPatterns);
    return choice;
}

CEntryChoice CEntryChoice::OfSources(std::vector<std::string> vecExclude, std::vector<std::string> vecInclude) {
    CEntryChoice choice;
    choice.m_bSources = true;
    choice.m_vecExclude = std::move(vecExclude);
    choice.m_vecInclude = std::move(vecInclude);
    return choice;
}

bool CEntryChoice::TakesSource(const std::string& strName, bool bFolder) const {
    if (!bFolder) return !AnyMatches(m_vecExclude, strName) && (m_vecInclude.empty() || AnyMatches(m_vecInclude, strName));
    // zip -x 'build/*' leaves out build/ with all below it, which skipping the folder does. A
    // folder that an exclusion names alone (-x 'build/') cannot lose its entry and keep its files:
    // it is walked, and keeps both.
    for (const std::string& strPattern : m_vecExclude)
        if (TakesAllBelow(strPattern) && MatchesPattern(strPattern, strName)) return false;
    if (m_vecInclude.empty() || AnyMatches(m_vecInclude, strName)) return true;
    for (const std::string& strPattern : m_vecInclude)
        if (CouldMatchBelow(strPattern, strName)) return true;
    return false;
}

bool CEntryChoice::Takes(const ZipInterface::ArchiveEntry& entry) {
    ++m_uConsidered;
    bool bTaken = true;
    if (m_bSources) {
        bTaken = TakesSource(entry.strName, entry.bFolder);
    } else if (!m_vecPatterns.empty()) {
        // Every pattern that matches counts as matched, as with unzip.
        bTaken = false;
        for (size_t i = 0; i < m_vecPatterns.size(); ++i) {
            if (MatchesPattern(m_vecPatterns[i], entry.strName)) {
                m_vecMatched[i] = true;
                bTaken = true;
            }
        }
    }
    if (bTaken) ++m_uChosen;
    return bTaken;
}

std::vector<std::string> CEntryChoice::Unmatched() const {
    std::vector<std::string> vecUnmatched;
    for (size_t i = 0; i < m_vecPatterns.size(); ++i)
        if (!m_vecMatched[i]) vecUnmatched.push_back(m_vecPatterns[i]);
    return vecUnmatched;
}
