// Pattern.h: the shell-style name patterns that unzip, list, test and zip -x/-i take.
#pragma once

#include <string>

// Whether strName matches strPattern as a whole. '*' is any run of characters, '/' included, as
// in unzip's default ("**" is the same: any depth); '?' is one character; "[a-c]" one of a set,
// "[!a]" or "[^a]" one not in it, a ']' first in the set standing for itself; '\' takes the next
// character as it is; a '[' without its ']' stands for itself. Case counts. Uses the system's
// fnmatch where there is one; the Windows build has none and takes '\' in a pattern as '/', the
// separator its names are written with.
bool MatchesPattern(const std::string& strPattern, const std::string& strName);

// Our own matcher of the same patterns, without the Windows build's reading of '\'; on Linux it
// is held to fnmatch by the tests.
bool MatchesPatternOwn(const std::string& strPattern, const std::string& strName);

// Whether some name that begins with strStart (a folder's, ending in '/') could match: false
// means nothing below that folder can.
bool CouldMatchBelow(const std::string& strPattern, const std::string& strStart);
