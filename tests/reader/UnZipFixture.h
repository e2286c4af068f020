// UnZipFixture.h: the folder extractor's test fixture and the looks at a tree its tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/PendingName.h"
#include "reader/ReaderTestUtil.h"
#include "reader/UnZip.h"
#include "support/TempDir.h"

// Every path below strRoot, relative to it and '/'-separated, links not followed.
inline std::set<std::string> TreeOf(const std::string& strRoot) {
    namespace fs = std::filesystem;
    std::set<std::string> setPaths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(strRoot, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        setPaths.insert(it->path().lexically_relative(strRoot).generic_string());   // links not resolved
    return setPaths;
}

// The extractor's temporary files (named as PendingName makes them) below strRoot.
inline std::set<std::string> TemporariesIn(const std::string& strRoot) {
    std::set<std::string> setTemporaries;
    for (const std::string& strPath : TreeOf(strRoot)) {
        const std::string strName = std::filesystem::path(strPath).filename().string();
        PendingName::COwner owner;
        if (PendingName::Parse(strName.c_str(), &owner)) setTemporaries.insert(strPath);
    }
    return setTemporaries;
}

// An archive in its own folder, unpacked into dest; the cause of the failure, 0 when none.
class UnZipTest : public ::testing::Test {
protected:
    static constexpr int kOk = 0;

    void SetUp() override { std::filesystem::create_directories(m_strDest); }

    int Extract(const std::string& strZip, const std::string& strDest) {
        const std::string strPath = WriteArchive(m_archiveDir, strZip);
        return CauseOf([&] {
            CUnZip unzip(strPath, strDest);
            unzip.Extract();
        });
    }
    int Extract(const std::string& strZip) { return Extract(strZip, m_strDest); }

    // Every path below the root that lies outside the destination, besides the two folders above it.
    std::set<std::string> OutsideTheDestination() const {
        std::set<std::string> setOutside;
        for (const std::string& strPath : TreeOf(m_root.Path()))
            if (strPath != "d1" && strPath != "d1/d2" && strPath.rfind("d1/d2/dest", 0) != 0) setOutside.insert(strPath);
        return setOutside;
    }

    TempDir m_archiveDir;
    TempDir m_root;   // dest lies two levels below, so that "../.." escapes still land inside root
    const std::string m_strDest = m_root / "d1/d2/dest";
};
