// PendingFile.cpp: the temporary file beside its target, and its one-step replace.
#include "foundation/PendingFile.h"

#include <cstdio>

#include "foundation/Path.h"

namespace {

// Another process writing into the same folder may have taken a name; a few more are tried.
const int NAME_TRIES = 16;

// A plain counter, constant-initialised: the library has no global constructors and starts no
// threads. The seed, from the first GUID made, keeps two processes apart in one folder.
uint32_t g_uNameSeed = 0;
bool g_bNameSeeded = false;
uint32_t g_uNameCounter = 0;

std::string NextTemporaryName() {
    if (!g_bNameSeeded) {
        GUID guid;
        if (CoCreateGuid(&guid) == S_OK) g_uNameSeed = guid.Data1;
        g_bNameSeeded = true;
    }
    char szName[32];
    std::snprintf(szName, sizeof(szName), "~fp%08X%08X.tmp", static_cast<unsigned>(g_uNameSeed),
                  static_cast<unsigned>(++g_uNameCounter));
    return szName;
}

}  // namespace

bool CFolderHandle::Open(const std::string& strFolder) {
    Close();
    m_hFolder = CreateFileA(strFolder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (m_hFolder == INVALID_HANDLE_VALUE) return false;
    // A plain file opened this way would make every name below it fail later, less clearly.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(m_hFolder, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Close();
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

void CFolderHandle::Close() {
    if (m_hFolder != INVALID_HANDLE_VALUE) CloseHandle(m_hFolder);
    m_hFolder = INVALID_HANDLE_VALUE;
}

CPendingFile::CPendingFile() : m_hRoot(INVALID_HANDLE_VALUE) {}

CPendingFile::~CPendingFile() {
    // Memory that runs out on the way may end the removal, never the program.
    try {
        Discard();
    } catch (...) {
    }
}

bool CPendingFile::Open(HANDLE hRoot, const std::string& strTarget, uint32_t uFlags) {
    Discard();
    std::string strFolder;
    std::string strName;
    SplitFolderAndName(strTarget, strFolder, strName);
    const std::string strPrefix = strFolder == "." ? std::string() : strFolder + "\\";
    for (int nTry = 0; nTry < NAME_TRIES; ++nTry) {
        const std::string strTemporary = strPrefix + NextTemporaryName();
        if (m_file.OpenBeneath(hRoot, strTemporary.c_str(), (uFlags & ~(BF_CREATE | BF_KEEP_EXISTING)) | BF_CREATE_NEW)) {
            m_hRoot = hRoot;
            m_strTarget = strTarget;
            m_strTemporary = strTemporary;
            return true;
        }
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool CPendingFile::Commit() {
    if (m_strTemporary.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    m_file.Close();
    if (MoveFileBeneathA(m_hRoot, m_strTemporary.c_str(), m_strTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        m_strTemporary.clear();
        return true;
    }
    const DWORD dwError = GetLastError();
    Discard();
    SetLastError(dwError);
    return false;
}

void CPendingFile::Discard() {
    if (m_strTemporary.empty()) return;
    m_file.Close();
    // A temporary made read-only for its entry refuses deletion until that is undone.
    if (!DeleteFileBeneathA(m_hRoot, m_strTemporary.c_str()) && GetLastError() == ERROR_ACCESS_DENIED &&
        SetFileAttributesBeneathA(m_hRoot, m_strTemporary.c_str(), FILE_ATTRIBUTE_NORMAL))
        DeleteFileBeneathA(m_hRoot, m_strTemporary.c_str());
    m_strTemporary.clear();
}
