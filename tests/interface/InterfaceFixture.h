// InterfaceFixture.h: a test folder that stands in for the system's temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include "support/PosixCompat.h"
#include <vector>

#include "FolderPack.h"
#include "support/ScopedEnv.h"
#include "support/TestSeam.h"
#include "support/TempDir.h"

// TMPDIR points at a fresh test folder, so working directories are made there and nowhere else.
// umask is 0, so a private mode cannot come from the umask. The instance is released at the end.
class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_optTmpDir.emplace("TMPDIR", m_root.Path().c_str());
        m_uOldMask = static_cast<mode_t>(::umask(0));
        m_strOldCwd = std::filesystem::current_path().string();
        SeamReset();
    }
    void TearDown() override {
        ZipInterface::CFolderPack::ReleaseInstance();
        SeamReset();
        std::filesystem::current_path(m_strOldCwd);
        ::umask(m_uOldMask);
        m_optTmpDir.reset();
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
    std::optional<CScopedEnv> m_optTmpDir;
    std::string m_strOldCwd;
    mode_t m_uOldMask = 0;
};
