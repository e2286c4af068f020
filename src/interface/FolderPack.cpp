// FolderPack.cpp: the singleton's life and its GUID-named working directory.
#include "FolderPack.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Path.h"
#include "interface/FolderTree.h"
#include "interface/InstanceState.h"
#include "platform/Win32.h"

namespace ZipInterface {

namespace {

const DWORD TEMP_DIR_CHARS = 517;   // the size of m_szTempDir, terminator included
const DWORD NAME_CHARS = 36;        // a GUID printed without braces
// The longest base path that still leaves room for the name and the terminator.
const DWORD MAX_BASE_CHARS = TEMP_DIR_CHARS - NAME_CHARS - 1;
// Room for what GetTempFileNameA returns: the base path and a short generated name.
const size_t TEMP_FILE_CHARS = TEMP_DIR_CHARS + MAX_PATH;
const int LAST_RESORT_ATTEMPTS = 16;

// Writes the base folder into szBase, ending in a separator, and returns its length. The
// temporary path comes first, then the executable's folder, then the fixed root; a base with no
// room left for the name is passed over.
DWORD ChooseBase(char (&szBase)[TEMP_DIR_CHARS]) {
    std::memset(szBase, 0, sizeof(szBase));
    DWORD dwLength = GetTempPathA(TEMP_DIR_CHARS, szBase);
    if (dwLength != 0 && dwLength <= MAX_BASE_CHARS) return dwLength;

    std::memset(szBase, 0, sizeof(szBase));
    dwLength = GetModuleFileNameA(nullptr, szBase, TEMP_DIR_CHARS);
    // A result that fills the buffer was cut short and names no real file.
    if (dwLength != 0 && dwLength < TEMP_DIR_CHARS) {
        DWORD dwCut = dwLength;
        while (dwCut > 0 && !IsPathSeparator(szBase[dwCut - 1])) --dwCut;
        if (dwCut > 0 && dwCut <= MAX_BASE_CHARS) {
            std::memset(szBase + dwCut, 0, TEMP_DIR_CHARS - dwCut);
            return dwCut;
        }
    }

    std::memset(szBase, 0, sizeof(szBase));
    std::memcpy(szBase, "d:\\", 4);
    return 3;
}

enum class NameResult { Chosen, Created, None };

// The name of a new folder under pszBase, written into szName. A fresh GUID when the system can
// make one; else the name of a unique file that GetTempFileNameA makes there, removed first so
// the folder can take its place; else a name from the clock, whose folder is made here: only a
// folder this call created may become the working directory, which is emptied later.
NameResult ChooseName(const char* pszBase, char (&szName)[256]) {
    std::memset(szName, 0, sizeof(szName));
    GUID guid;
    if (CoCreateGuid(&guid) == S_OK) {
        std::snprintf(szName, sizeof(szName), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                      static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                      static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                      guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
        return NameResult::Chosen;
    }

    char szTempFile[TEMP_FILE_CHARS];
    std::memset(szTempFile, 0, sizeof(szTempFile));
    if (GetTempFileNameA(pszBase, "tmp", 0, szTempFile) != 0) {
        DeleteFileA(szTempFile);
        size_t uStart = std::strlen(szTempFile);
        while (uStart > 0 && !IsPathSeparator(szTempFile[uStart - 1])) --uStart;
        const size_t uLength = std::strlen(szTempFile + uStart);
        if (uLength > 0 && uLength <= NAME_CHARS) {
            std::strcpy(szName, szTempFile + uStart);
            return NameResult::Chosen;
        }
    }

    // An empty name would make the base folder itself the working directory, to be deleted later.
    const unsigned long long uClock =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int nAttempt = 0; nAttempt < LAST_RESORT_ATTEMPTS; ++nAttempt) {
        std::snprintf(szName, sizeof(szName), "tmp%016llX", uClock + static_cast<unsigned long long>(nAttempt));
        const std::string strPath = std::string(pszBase) + szName;
        if (CreatePrivateDirectoryA(strPath.c_str())) return NameResult::Created;
    }
    std::memset(szName, 0, sizeof(szName));
    return NameResult::None;
}

}  // namespace

CFolderPack* CFolderPack::m_pInstance = nullptr;

CFolderPack* CFolderPack::CreateInstance() {
    if (m_pInstance != nullptr) return m_pInstance;
    CoInitialize(nullptr);
    // The one call whose failed allocation is a result, null, rather than std::bad_alloc.
    try {
        m_pInstance = new CFolderPack();
    } catch (const std::bad_alloc&) {
        m_pInstance = nullptr;
    }
    return m_pInstance;
}

void CFolderPack::ReleaseInstance() {
    if (m_pInstance == nullptr) return;
    delete m_pInstance;
    m_pInstance = nullptr;
    CoUninitialize();
}

CFolderPack::CFolderPack() : m_pState(new InstanceState()) { m_szTempDir[0] = '\0'; }

// Never called; it makes a second, independent object so that destroying both stays sound.
CFolderPack::CFolderPack(const CFolderPack&) : CFolderPack() {}

CFolderPack& CFolderPack::operator=(const CFolderPack&) { return *this; }

CFolderPack::~CFolderPack() {
    delete m_pState;
    m_pState = nullptr;
    ClearTempDirectory();
}

const char* CFolderPack::GetTempDirectory(bool bNew) {
    if (bNew) {
        ClearTempDirectory();
    } else if (m_szTempDir[0] != '\0') {
        return m_szTempDir;
    }

    char szBase[TEMP_DIR_CHARS];
    const DWORD dwBase = ChooseBase(szBase);
    char szName[256];
    const NameResult result = ChooseName(szBase, szName);
    if (result == NameResult::None) return m_szTempDir;   // no working directory: ""

    // The base leaves room for NAME_CHARS, and every name chosen is at most that long.
    std::memcpy(m_szTempDir, szBase, dwBase);
    std::memcpy(m_szTempDir + dwBase, szName, std::strlen(szName) + 1);
    if (result == NameResult::Chosen) CreatePrivateDirectoryA(m_szTempDir);
    return m_szTempDir;
}

void CFolderPack::ClearTempDirectory() {
    if (m_szTempDir[0] == '\0') return;
    // The folder is the library's own: read-only files inside it go too.
    RemoveTree(m_szTempDir, TreeRemoval::Everything);
    std::memset(m_szTempDir, 0, sizeof(m_szTempDir));
}

}  // namespace ZipInterface
