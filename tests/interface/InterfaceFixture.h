// InterfaceFixture.h: a test folder that stands in for the system's temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "support/PosixCompat.h"
#include <vector>

#include "FolderPack.h"
#include "support/TestSeam.h"
#include "support/TempDir.h"

// TMPDIR points at a fresh test folder, so working directories are made there and nowhere else.
// umask is 0, so a private mode cannot come from the umask. The instance is released at the end.
class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pszOld = std::getenv("TMPDIR");
        m_bHadTmpDir = pszOld != nullptr;
        if (m_bHadTmpDir) m_strOldTmpDir = pszOld;
        ::setenv("TMPDIR", m_root.Path().c_str(), 1);
        m_uOldMask = static_cast<mode_t>(::umask(0));
        m_strOldCwd = std::filesystem::current_path().string();
        SeamReset();
    }
    void TearDown() override {
        ZipInterface::CFolderPack::ReleaseInstance();
        SeamReset();
        std::filesystem::current_path(m_strOldCwd);
        ::umask(m_uOldMask);
        if (m_bHadTmpDir) {
            ::setenv("TMPDIR", m_strOldTmpDir.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Names in a folder, sorted.
    static std::vector<std::string> Entries(const std::string& strFolder) {
        std::vector<std::string> vecNames;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(strFolder, ec))
            vecNames.push_back(entry.path().filename().string());
        std::sort(vecNames.begin(), vecNames.end());
        return vecNames;
    }
    static bool IsFolder(const std::string& strPath) {
        struct stat st;
        return ::lstat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    static bool Exists(const std::string& strPath) {
        struct stat st;
        return ::lstat(strPath.c_str(), &st) == 0;
    }

    TempDir m_root;
    bool m_bHadTmpDir = false;
    std::string m_strOldTmpDir;
    std::string m_strOldCwd;
    mode_t m_uOldMask = 0;
};
