// EntryChoiceTest.cpp: what the tool answers the library's OnConsider, item by item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntryChoice.h"

namespace {

ZipInterface::ArchiveEntry Item(const std::string& strName) {
    ZipInterface::ArchiveEntry entry = ZipInterface::ArchiveEntry();
    entry.strName = strName;
    entry.bFolder = !strName.empty() && strName.back() == '/';
    return entry;
}

}  // namespace

// Folders are asked about before what lies in them; a folder answered Skip is not walked, so the
// answers for folders decide whole subtrees.
TEST(EntryChoiceTest, ZipTakesWhatExclusionsAndInclusionsLeave) {
    const struct {
        const char* pszWhat;
        std::vector<std::string> vecExclude, vecInclude;
        std::vector<std::string> vecTaken, vecSkipped;
    } kCases[] = {
        {"nothing chosen", {}, {}, {"a.c", "build/", "build/c.o"}, {}},
        {"a suffix left out", {"*.o"}, {}, {"a.c", "build/", "lib/d.c"}, {"b.o", "build/c.o"}},
        {"a folder left out unread", {"build/*"}, {}, {"a.c", "b.o", "lib/"}, {"build/", "build/c.o"}},
#if defined(_WIN32)
        // The Windows build takes '\' as a separator, never as an escape.
        {"a folder left out, '\\' between", {"build\\*"}, {}, {"a.c"}, {"build/", "build/c.o"}},
#else
        {"an escaped star is no star", {"build/\\*"}, {}, {"build/", "build/x"}, {"build/*"}},
#endif
        {"a folder's entry alone is kept", {"build/"}, {}, {"build/", "build/c.o"}, {}},
        {"inclusion by suffix walks every folder", {}, {"*.c"}, {"a.c", "build/", "build/sub/", "lib/d.c"},
         {"b.o", "lib/e.h"}},
        {"inclusion by folder walks it alone", {}, {"lib/*"}, {"lib/", "lib/d.c", "lib/sub/"}, {"a.c", "build/", "liberty/"}},
        {"inclusion of a deep file walks the way there", {}, {"lib/sub/x.c"}, {"lib/", "lib/sub/", "lib/sub/x.c"},
         {"lib/y.c", "lib/other/", "lab/"}},
        {"exclusion wins over inclusion", {"lib/*"}, {"*.c"}, {"a.c", "build/"}, {"lib/", "lib/d.c"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CEntryChoice choice = CEntryChoice::OfSources(c.vecExclude, c.vecInclude);
        for (const std::string& strName : c.vecTaken) EXPECT_TRUE(choice.Takes(Item(strName))) << strName;
        for (const std::string& strName : c.vecSkipped) EXPECT_FALSE(choice.Takes(Item(strName))) << strName;
        EXPECT_EQ(c.vecTaken.size() + c.vecSkipped.size(), choice.Considered());
        EXPECT_EQ(c.vecTaken.size(), choice.Chosen());
        EXPECT_TRUE(choice.Unmatched().empty());
    }
}

TEST(EntryChoiceTest, EntryPatternsTakeWhatTheyNameAndTellWhichNamedNothing) {
    CEntryChoice all;
    EXPECT_TRUE(all.Takes(Item("a.c")));
    EXPECT_FALSE(all.Chooses());

    CEntryChoice choice = CEntryChoice::OfEntries({"*.c", "lib/*", "nothing", "a.c"});
    EXPECT_TRUE(choice.Chooses());
    for (const char* pszName : {"a.c", "lib/", "lib/e.h"}) EXPECT_TRUE(choice.Takes(Item(pszName))) << pszName;
    for (const char* pszName : {"b.o", "doc/"}) EXPECT_FALSE(choice.Takes(Item(pszName))) << pszName;
    EXPECT_EQ(5u, choice.Considered());
    EXPECT_EQ(3u, choice.Chosen());
    // "a.c" matched the entry "*.c" matched too: each pattern that matches counts, as with unzip.
    EXPECT_EQ(std::vector<std::string>{"nothing"}, choice.Unmatched());
}
