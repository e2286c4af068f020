// FaultFixture.h: an instance with a private TMPDIR, a folder to pack and the calls that report faults.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FolderPack.h"
#include "foundation/ZipAlloc.h"
#include "fault/OpenHandles.h"
#include "interface/InterfaceFixture.h"
#include "platform/Seam.h"
#include "support/ArchiveView.h"
#include "support/FailEachInTurn.h"
#include "support/TempDir.h"

// One kind of platform call failing with dwError, through the platform layer's seam.
class CSeamFault : public CFault {
public:
    CSeamFault(SeamCall call, DWORD dwError) : m_call(call), m_dwError(dwError) {}
    void Arm(unsigned uAllowed) override {
        SeamReset();
        SeamFailAfter(m_call, uAllowed, m_dwError);
    }
    unsigned Disarm() override {
        const unsigned uCalls = SeamCallCount(m_call);
        SeamReset();
        return uCalls;
    }

private:
    SeamCall m_call;
    DWORD m_dwError;
};

// zlib's allocations failing, as when the heap is exhausted.
class CZipAllocFault : public CFault {
public:
    void Arm(unsigned uAllowed) override {
        ZipAllocReset();
        ZipAllocFailAfter(uAllowed);
    }
    unsigned Disarm() override {
        const unsigned uCalls = ZipAllocCallCount();
        ZipAllocReset();
        return uCalls;
    }
};

// What a Zip call reported.
struct ZipOutcome {
    bool bReturned = false;   // Zip came back (true or false) instead of raising
    bool bResult = false;
    int nCause = 0;           // the cause of the CZipException* it raised
    bool bWriter = false;
    std::string strPath;
};

inline ZipOutcome ZipAndCatch(ZipInterface::CFolderPack& pack, const std::string& strSource, const std::string& strZip) {
    ZipOutcome outcome;
    try {
        outcome.bResult = pack.Zip(strSource.c_str(), strZip.c_str());
        outcome.bReturned = true;
    } catch (CZipException* pEx) {
        outcome.nCause = pEx->m_nCause;
        outcome.bWriter = pEx->m_bWriter;
        outcome.strPath = pEx->m_strFilePath;
        delete pEx;
    }
    return outcome;
}

// Every injected fault is cleared before and after each test, also when an assertion ends it early.
class FaultTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        ZipAllocReset();
        m_pPack = ZipInterface::CFolderPack::CreateInstance();
        ASSERT_NE(nullptr, m_pPack);
    }
    void TearDown() override {
        ZipAllocReset();
        InterfaceTest::TearDown();
    }

    // A small file, one whose local header has left the write buffer when its entry ends (so it
    // is patched on disk: more than the buffer's 256 KiB), and another small one.
    void MakeSourceFolder(size_t uBigBytes = BIG_FILE_BYTES) {
        WriteTextFile(m_strSource + "/a.txt", "alpha");
        WriteTextFile(m_strSource + "/big.bin", RandomBytes(uBigBytes, 1));
        WriteTextFile(m_strSource + "/sub/z.txt", "zulu");
    }
    // The archive holds the three files of the source folder, checked by a strict decoder.
    void ExpectCompleteArchive() {
        ArchiveView view(ReadTextFile(m_strZip));
        ASSERT_TRUE(view.vecProblems.empty()) << view.vecProblems.front();
        ASSERT_EQ((std::vector<std::string>{"a.txt", "big.bin", "sub/", "sub/z.txt"}), view.Names());
        for (const ViewEntry& entry : view.vecEntries) {
            if (entry.strName.back() == '/') continue;
            EXPECT_TRUE(entry.strData == ReadTextFile(m_strSource + "/" + entry.strName)) << entry.strName;
        }
    }

    static constexpr size_t BIG_FILE_BYTES = 600000;
    ZipInterface::CFolderPack* m_pPack = nullptr;
    const std::string m_strSource = m_root / "source";
    const std::string m_strZip = m_root / "out.zip";
    const std::string m_strDest = m_root / "dest";
};
