// PatternTest.cpp: the name patterns, our own matcher and the system's fnmatch held to one table.
#include <gtest/gtest.h>

#include "Pattern.h"

namespace {

// Holds two pattern matchers to one table of expected answers, so that a row on which either goes
// its own way fails by name. The first test walks the table and puts each pattern and name to
// MatchesPatternOwn and then, except for the escape rows on Windows, to MatchesPattern. The second
// test has a small table of its own for CouldMatchBelow, which is asked about a folder instead of
// an entry's name.
const struct {
    const char* pszWhat;
    const char* pszPattern;
    const char* pszName;
    bool bMatch;
    bool bEscapes;   // holds a '\', which the Windows build takes as '/'
} kCases[] = {
    {"a plain name", "a.txt", "a.txt", true, false},
    {"another name", "a.txt", "b.txt", false, false},
    {"a longer name", "a.txt", "a.txt2", false, false},
    {"the name lower down", "a.txt", "dir/a.txt", false, false},
    {"case counts", "*.TXT", "a.txt", false, false},
    {"star at the top", "*.c", "a.c", true, false},
    {"star across levels", "*.c", "src/lib/a.c", true, false},
    {"star, other ending", "*.c", "src/a.h", false, false},
    {"folder's contents", "build/*", "build/sub/x.o", true, false},
    {"folder's own entry", "build/*", "build/", true, false},
    {"folder's name alone", "build/*", "build", false, false},
    {"star takes a leading dot", "*.txt", ".hidden.txt", true, false},
    {"star, empty name", "*", "", true, false},
    {"stars in a row", "a*b*c", "axxbyyc", true, false},
    {"stars, last part missing", "a*b*c", "axxbyy", false, false},
    {"star going back", "*ab", "aaab", true, false},
    {"a level asked for", "*/*.c", "a.c", false, false},
    {"a level given", "*/*.c", "x/y/a.c", true, false},
    {"double star, any depth", "**/*.o", "build/sub/x.o", true, false},
    {"double star alone", "**", "any/depth/x", true, false},
    {"double star within", "src/**/x.c", "src/a/b/x.c", true, false},
    {"double star, other folder", "src/**/x.c", "lib/a/x.c", false, false},
    {"question mark", "?.c", "a.c", true, false},
    {"question mark, two", "?.c", "ab.c", false, false},
    {"question mark takes '/'", "a?b", "a/b", true, false},
    {"set", "[abc].txt", "b.txt", true, false},
    {"set, not in it", "[abc].txt", "d.txt", false, false},
    {"range", "[a-c]1", "c1", true, false},
    {"range, past its end", "[a-c]1", "d1", false, false},
    {"range among letters", "*[0-9].log", "app7.log", true, false},
    {"negation with !", "[!a]x", "bx", true, false},
    {"negation with !, refused", "[!a]x", "ax", false, false},
    {"negation with ^", "[^a]x", "bx", true, false},
    {"']' first in a set", "[]]", "]", true, false},
    {"']' first in a negation", "[!]]", "]", false, false},
    {"']' first in a negation, other", "[!]]", "a", true, false},
    {"'-' last in a set", "[a-]", "-", true, false},
    {"set of '/'", "a[/]b", "a/b", true, false},
    {"'[' without ']'", "x[", "x[", true, false},
    {"'[' without ']', a letter", "[ab", "a", false, false},
    {"escaped star", "\\*.c", "*.c", true, true},
    {"escaped star, a name", "\\*.c", "a.c", false, true},
    {"escaped question mark", "a\\?", "a?", true, true},
    {"escaped question mark, a letter", "a\\?", "ab", false, true},
};

}  // namespace

TEST(PatternTest, OurMatcherAndTheSystemsAgreeOnEveryCase) {
    for (const auto& c : kCases) {
        // The row's text goes into the trace because the loop carries on after a failure, and a
        // bare true against false would not tell which row it came from.
        SCOPED_TRACE(std::string(c.pszWhat) + ": " + c.pszPattern + " ~ " + c.pszName);
        EXPECT_EQ(c.bMatch, MatchesPatternOwn(c.pszPattern, c.pszName));
#if defined(_WIN32)
        // Skipped only after our own matcher has answered, so that one is held to the escape rows
        // on Windows too.
        if (c.bEscapes) continue;
#endif
        EXPECT_EQ(c.bMatch, MatchesPattern(c.pszPattern, c.pszName));
    }
}

// What decides whether zip walks a folder at all when only some names are wanted.
TEST(PatternTest, CouldMatchBelowTellsFoldersThatHoldNoMatch) {
    const struct { const char* pszPattern; const char* pszFolder; bool bCould; } kFolders[] = {
        {"lib/*", "lib/", true},         {"lib/*", "build/", false},   {"*.c", "build/", true},
        {"src/a/*.c", "src/", true},     {"src/a/*.c", "srb/", false}, {"a.c", "a.c/", false},
        {"?", "ab/", false},             {"[!b]*", "b/", false},       {"[!b]*", "a/", true},
        {"lib/sub/x.c", "lib/sub/", true},
    };
    for (const auto& c : kFolders) {
        SCOPED_TRACE(std::string(c.pszPattern) + " below " + c.pszFolder);
        // A wrong false is the costly answer: the folder would not be walked and its matching
        // files would be missing from the archive.
        EXPECT_EQ(c.bCould, CouldMatchBelow(c.pszPattern, c.pszFolder));
    }
}
