// Pattern.cpp: fnmatch(3) where the system has it, and a matcher of our own for the Windows build
// and for what fnmatch cannot tell (whether names below a folder could match).
#include "Pattern.h"

#include <cstddef>

#if !defined(_WIN32)
#include <fnmatch.h>
#endif

namespace {

// The end of the set that opens at strPattern[uOpen] ('['), one past its ']'; 0 when it has none
// and the '[' stands for itself.
size_t SetEnd(const std::string& strPattern, size_t uOpen) {
    size_t i = uOpen + 1;
    if (i < strPattern.size() && (strPattern[i] == '!' || strPattern[i] == '^')) ++i;
    // A ']' first in the set is one of its members.
    if (i < strPattern.size() && strPattern[i] == ']') ++i;
    for (; i < strPattern.size(); ++i) {
        if (strPattern[i] == '\\' && i + 1 < strPattern.size())
            ++i;
        else if (strPattern[i] == ']')
            return i + 1;
    }
    return 0;
}

bool InSet(const std::string& strPattern, size_t uOpen, size_t uEnd, unsigned char c) {
    size_t i = uOpen + 1;
    bool bNegated = false;
    if (strPattern[i] == '!' || strPattern[i] == '^') {
        bNegated = true;
        ++i;
    }
    bool bIn = false;
    const size_t uClose = uEnd - 1;
    bool bFirst = true;
    while (i < uClose) {
        if (strPattern[i] == ']' && !bFirst) break;
        bFirst = false;
        if (strPattern[i] == '\\' && i + 1 < uClose) ++i;
        const unsigned char cLow = static_cast<unsigned char>(strPattern[i]);
        ++i;
        unsigned char cHigh = cLow;
        // "a-c" is a range; a '-' last in the set stands for itself.
        if (i + 1 < uClose && strPattern[i] == '-') {
            ++i;
            if (strPattern[i] == '\\' && i + 1 < uClose) ++i;
            cHigh = static_cast<unsigned char>(strPattern[i]);
            ++i;
        }
        if (cLow <= c && c <= cHigh) bIn = true;
    }
    return bIn != bNegated;
}

// Whether the pattern's one-character element at uAt (not a '*') takes c; *pNext is where the
// next element starts.
bool TakesOne(const std::string& strPattern, size_t uAt, char c, size_t* pNext) {
    const char cPattern = strPattern[uAt];
    if (cPattern == '?') {
        *pNext = uAt + 1;
        return true;
    }
    if (cPattern == '[') {
        const size_t uEnd = SetEnd(strPattern, uAt);
        if (uEnd != 0) {
            *pNext = uEnd;
            return InSet(strPattern, uAt, uEnd, static_cast<unsigned char>(c));
        }
    }
    if (cPattern == '\\' && uAt + 1 < strPattern.size()) {
        *pNext = uAt + 2;
        return strPattern[uAt + 1] == c;
    }
    *pNext = uAt + 1;
    return cPattern == c;
}

// The match itself. Since '*' takes any character, the last '*' met is the only one worth going
// back to: whatever an earlier one would take instead, the later one can take as well. With
// bPrefix a name that runs out before the pattern does is a match (a longer name could meet the
// rest).
bool Walk(const std::string& strPattern, const std::string& strName, bool bPrefix) {
    size_t uPattern = 0;
    size_t uName = 0;
    size_t uStarPattern = std::string::npos;
    size_t uStarName = 0;
    while (uName < strName.size()) {
        if (uPattern < strPattern.size() && strPattern[uPattern] == '*') {
            while (uPattern < strPattern.size() && strPattern[uPattern] == '*') ++uPattern;
            if (uPattern == strPattern.size()) return true;
            uStarPattern = uPattern;
            uStarName = uName;
            continue;
        }
        size_t uNext = 0;
        if (uPattern < strPattern.size() && TakesOne(strPattern, uPattern, strName[uName], &uNext)) {
            uPattern = uNext;
            ++uName;
            continue;
        }
        if (uStarPattern == std::string::npos) return false;
        uPattern = uStarPattern;
        uName = ++uStarName;
    }
    if (bPrefix) return true;
    while (uPattern < strPattern.size() && strPattern[uPattern] == '*') ++uPattern;
    return uPattern == strPattern.size();
}

#if defined(_WIN32)
// Windows writes '\' between levels, in the patterns typed and in names stored so alike.
std::string Slashed(std::string str) {
    for (char& c : str)
        if (c == '\\') c = '/';
    return str;
}
#endif

}  // namespace

bool MatchesPatternOwn(const std::string& strPattern, const std::string& strName) {
    return Walk(strPattern, strName, false);
}

#if defined(_WIN32)
bool MatchesPattern(const std::string& strPattern, const std::string& strName) {
    return Walk(Slashed(strPattern), Slashed(strName), false);
}

bool CouldMatchBelow(const std::string& strPattern, const std::string& strStart) {
    return Walk(Slashed(strPattern), Slashed(strStart), true);
}
#else
bool MatchesPattern(const std::string& strPattern, const std::string& strName) {
    // No FNM_PATHNAME, so that '*', '?' and sets take '/' too; no FNM_PERIOD, so that they take
    // a leading '.'.
    return ::fnmatch(strPattern.c_str(), strName.c_str(), 0) == 0;
}

bool CouldMatchBelow(const std::string& strPattern, const std::string& strStart) {
    return Walk(strPattern, strStart, true);
}
#endif
