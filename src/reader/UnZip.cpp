// UnZip.cpp: the folder extractor, which unpacks one archive below one destination folder.
#include "reader/UnZip.h"

#include <cctype>
#include <vector>

#include "foundation/BaseFile.h"
#include "foundation/EntryInfo.h"
#include "foundation/FileTime.h"
#include "foundation/Path.h"
#include "platform/Win32.h"
#include "reader/UnzipFile.h"

namespace {

// Where an existing path leads with every link resolved, '/'-separated and without a trailing
// separator (except for a root); empty when it cannot be resolved, for example a dangling link.
std::string FinalPath(const std::string& strPath) {
    HANDLE hFile = CreateFileA(strPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return std::string();
    std::vector<char> vecPath(4096);
    DWORD dwLength = GetFinalPathNameByHandleA(hFile, vecPath.data(), static_cast<DWORD>(vecPath.size()),
                                               FILE_NAME_NORMALIZED);
    CloseHandle(hFile);
    if (dwLength == 0 || dwLength >= vecPath.size()) return std::string();
    std::string strFinal(vecPath.data(), dwLength);
    for (char& c : strFinal)
        if (c == '\\') c = '/';
    while (strFinal.size() > 1 && strFinal.back() == '/' && strFinal[strFinal.size() - 2] != ':') strFinal.pop_back();
    return strFinal;
}

// A component that the file system could read as "this folder" or "the parent": Windows drops
// trailing dots and spaces, so ".. " and "..." are as dangerous as "..". A lone "." is harmless.
bool IsDotsComponent(const std::string& strPart) {
    if (strPart == ".") return false;
    for (char c : strPart)
        if (c != '.' && c != ' ') return false;
    return true;
}

// An existing file that has other names may be one outside the destination under another name:
// it is unlinked here so that the entry gets a file of its own. False when that fails.
bool DetachFromOtherNames(const std::string& strPath) {
    HANDLE hFile = CreateFileA(strPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return true;   // the output open decides
    BY_HANDLE_FILE_INFORMATION info;
    const bool bShared = GetFileInformationByHandle(hFile, &info) && info.nNumberOfLinks > 1;
    CloseHandle(hFile);
    return !bShared || DeleteFileA(strPath.c_str());
}

// Windows opens a device, not a file, for these names in any folder and with any extension.
bool IsDeviceName(const std::string& strPart) {
    std::string strBase = strPart.substr(0, strPart.find('.'));
    while (!strBase.empty() && strBase.back() == ' ') strBase.pop_back();
    for (char& c : strBase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (strBase == "CON" || strBase == "PRN" || strBase == "AUX" || strBase == "NUL" || strBase == "CONIN$" ||
        strBase == "CONOUT$")
        return true;
    return strBase.size() == 4 && (strBase.compare(0, 3, "COM") == 0 || strBase.compare(0, 3, "LPT") == 0) &&
           strBase[3] >= '1' && strBase[3] <= '9';
}

}  // namespace

CUnZip::CUnZip(std::string strZipFile, std::string strDestFolder)
    : m_strZipFile(std::move(strZipFile)), m_strDestFolder(std::move(strDestFolder)), m_bDestCreated(false) {
    if (!IsExistingFile(m_strDestFolder) && CreateDirectoryA(m_strDestFolder.c_str(), nullptr))
        m_bDestCreated = true;
}

void CUnZip::Extract() {
    std::vector<uint8_t> vecData(DATA_BUFFER_BYTES);
    std::vector<char> vecName(NAME_BUFFER_BYTES);
    EntryInfo info = EntryInfo();
    info.tModified = 0;
    CUnzipFile reader(m_strZipFile.c_str());
    reader.GoToFirstEntry();
    do {
        ExtractEntry(reader, info, vecName.data(), vecData.data());
    } while (reader.GoToNextEntry());
    reader.CloseArchive();
}

void CUnZip::ExtractEntry(CUnzipFile& reader, EntryInfo& info, char* pszName, uint8_t* pData) {
    uint32_t uLocalHeaderOffset = 0;
    reader.ReadEntryHeader(info, uLocalHeaderOffset, pszName, NAME_SIZE);
    const std::string strName(pszName);
    bool bExistingFile = false;
    if (!IsSafeName(strName, bExistingFile)) return;
    CreateIntermediateDirs(strName);
    const std::string strOutput = JoinPath(m_strDestFolder, strName);
    if (IsPathSeparator(strOutput.back())) {
        // A folder entry's own level was made with the levels above it; this only confirms it.
        CreateDirectoryA(strOutput.c_str(), nullptr);
        return;
    }
    // Before the output file exists, so a bad local header leaves nothing behind.
    reader.OpenCurrentEntry();
    if (bExistingFile && !DetachFromOtherNames(strOutput)) return;
    CBaseFile file;
    if (!file.Open(strOutput.c_str(), BF_ACCESS_WRITE | BF_CREATE)) return;
    int32_t nRead = 0;
    do {
        nRead = reader.ReadCurrentEntry(pData);
        // A full disk must not leave a short file behind a successful result.
        if (nRead > 0 && !file.Write(pData, static_cast<uint32_t>(nRead))) reader.ThrowZipError(Z_ERRNO);
    } while (nRead == static_cast<int32_t>(DATA_BUFFER_BYTES));
    RestoreFileMetadata(file, info);
    reader.CloseCurrentEntry();
}

void CUnZip::RememberDir(const std::string& strPath, bool bCreated) {
    // Forgetting costs only a look at the disk again; an archive of many deep names must not
    // make the memory grow with it.
    if (m_mapDirs.size() >= DIR_MEMORY_ENTRIES) m_mapDirs.clear();
    m_mapDirs[strPath] = bCreated;
}

void CUnZip::CreateIntermediateDirs(const std::string& strName) {
    // Other tools separate levels with '/', and often store no entries for the folders. Empty and
    // "." levels name the folder they are in, so they are passed over.
    const std::vector<std::string> vecParts = SplitName(strName);
    const size_t uFolders = !strName.empty() && IsPathSeparator(strName.back()) ? vecParts.size() : vecParts.size() - 1;
    std::string strDir = m_strDestFolder;
    for (size_t i = 0; i < uFolders && i < vecParts.size(); ++i) {
        strDir += "\\";
        strDir += vecParts[i];
        if (m_mapDirs.count(strDir)) continue;
        if (IsDirectory(strDir)) RememberDir(strDir, false);
        else if (CreateDirectoryA(strDir.c_str(), nullptr)) RememberDir(strDir, true);
    }
}

std::vector<std::string> CUnZip::SplitName(const std::string& strName) {
    std::vector<std::string> vecParts;
    size_t uStart = 0;
    for (size_t uPos = 0; uPos <= strName.size(); ++uPos) {
        if (uPos < strName.size() && !IsPathSeparator(strName[uPos])) continue;
        if (uPos > uStart && !(uPos - uStart == 1 && strName[uStart] == '.'))
            vecParts.push_back(strName.substr(uStart, uPos - uStart));
        uStart = uPos + 1;
    }
    return vecParts;
}

bool CUnZip::IsDirectory(const std::string& strPath) {
    // Attributes rather than a search: a name holding '*' or '?' would match other folders.
    if (strPath.empty()) return false;
    DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CUnZip::LinkStaysInside(const std::string& strPath) {
    if (m_strDestFinal.empty()) m_strDestFinal = FinalPath(m_strDestFolder);
    if (m_strDestFinal.empty()) return false;
    const std::string strTarget = FinalPath(strPath);
    if (strTarget.empty()) return false;   // dangling: writing through it would create its target
    if (strTarget == m_strDestFinal) return true;
    std::string strPrefix = m_strDestFinal;
    if (strPrefix.back() != '/') strPrefix += '/';
    return strTarget.compare(0, strPrefix.size(), strPrefix) == 0;
}

bool CUnZip::IsSafeName(const std::string& strName, bool& bExistingFile) {
    bExistingFile = false;
    // Joined to no folder, a name would start at the root.
    if (m_strDestFolder.empty()) return false;
    // Network and device forms ("\\server\share", "\\?\C:\"); one leading separator is the
    // library's own naming and stays below the destination.
    if (strName.size() >= 2 && IsPathSeparator(strName[0]) && IsPathSeparator(strName[1])) return false;

    const std::vector<std::string> vecParts = SplitName(strName);
    for (size_t i = 0; i < vecParts.size(); ++i) {
        const std::string& strPart = vecParts[i];
        if (IsDotsComponent(strPart) || IsDeviceName(strPart)) return false;
        // A drive ("C:\\x", "C:x") would name another volume on Windows.
        if (i == 0 && strPart.size() >= 2 && strPart[1] == ':' && std::isalpha(static_cast<unsigned char>(strPart[0])))
            return false;
    }

    // Existing links on the way: nothing may be created or written through one that leads out.
    std::string strPath = m_strDestFolder;
    bool bFresh = m_bDestCreated;
    for (size_t i = 0; i < vecParts.size(); ++i) {
        const std::string& strPart = vecParts[i];
        if (bFresh) break;   // below a folder this run made, nothing was there before
        strPath += "\\";
        strPath += strPart;
        auto it = m_mapDirs.find(strPath);
        if (it != m_mapDirs.end()) {
            bFresh = it->second;
            continue;
        }
        DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
        if (dwAttributes == INVALID_FILE_ATTRIBUTES) break;   // the rest does not exist yet
        if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (!LinkStaysInside(strPath)) return false;
        } else if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RememberDir(strPath, false);
        } else {
            bExistingFile = i + 1 == vecParts.size();
            break;   // a plain file: nothing can be made below it
        }
    }
    return true;
}
