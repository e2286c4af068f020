// FolderUtils.cpp: the folder utilities of the exported object: existence test, flat copy, tree delete.
#include "FolderPack.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Path.h"
#include "foundation/PendingFile.h"
#include "interface/FolderTree.h"
#include "platform/Win32.h"

namespace ZipInterface {

namespace {

bool IsDotEntry(const char* pszName) { return std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0; }

bool IsEmpty(const char* psz) { return psz == nullptr || psz[0] == '\0'; }

// True when the path itself (not what it leads to) is a link to a folder. A trailing separator is
// dropped for the lookup, since it would make the system follow the link.
bool IsFolderLink(const char* pszPath) {
    std::string strPath(pszPath);
    while (strPath.size() > 1 && IsPathSeparator(strPath.back())) strPath.pop_back();
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(strPath.c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return false;
    FindClose(hFind);
    const DWORD dwLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return (data.dwFileAttributes & dwLink) == dwLink;
}

// Empties the folder open as hRoot. Every name is reached through that handle, never through a
// path again, so a folder swapped for a link meanwhile is refused, not entered, and names the
// host's code page cannot spell are reached too. Folders wait on a stack of their own rather than
// in calls, so that a deep tree cannot exhaust the thread's stack; each goes once it is emptied.
void RemoveBelow(HANDLE hRoot, bool bEverything) {
    struct Folder {
        std::string strRelative;   // below the root, '\\'-joined; "" for the root
        bool bEmptied;
    };
    std::vector<Folder> vecStack{{std::string(), false}};
    while (!vecStack.empty()) {
        if (vecStack.back().bEmptied) {
            if (!vecStack.back().strRelative.empty()) RemoveDirectoryBeneathA(hRoot, vecStack.back().strRelative.c_str());
            vecStack.pop_back();
            continue;
        }
        vecStack.back().bEmptied = true;
        const std::string strFolder = vecStack.back().strRelative;
        FIND_BENEATH_DATA data;
        const HANDLE hFind = FindFirstFileBeneathA(hRoot, strFolder.c_str(), &data);
        if (hFind == INVALID_HANDLE_VALUE) continue;
        CFindGuard guard(hFind);
        do {
            if (IsDotEntry(data.cFileName)) continue;
            const std::string strEntry = strFolder.empty() ? std::string(data.cFileName) : strFolder + '\\' + data.cFileName;
            const DWORD dwAttributes = data.dwFileAttributes;
            if ((dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                // A link to a folder goes as the link, at once; entering it would delete outside.
                if ((dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                    RemoveDirectoryBeneathA(hRoot, strEntry.c_str());
                    continue;
                }
                if (bEverything && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0)
                    SetFileAttributesBeneathA(hRoot, strEntry.c_str(), dwAttributes & ~FILE_ATTRIBUTE_READONLY);
                vecStack.push_back(Folder{strEntry, false});
            } else if (!DeleteFileBeneathA(hRoot, strEntry.c_str()) && bEverything &&
                       (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                           FILE_ATTRIBUTE_READONLY) {
                // Only a plain file loses its read-only bit: through a link it would be the
                // target's, which may lie outside the tree.
                if (SetFileAttributesBeneathA(hRoot, strEntry.c_str(), FILE_ATTRIBUTE_NORMAL))
                    DeleteFileBeneathA(hRoot, strEntry.c_str());
            }
        } while (FindNextFileBeneathA(hFind, &data));
    }
}

}  // namespace

bool CFolderPack::IsFileExists(const std::string& strPath) { return IsExistingFile(strPath); }

bool CFolderPack::CopyFolder(const char* pszSourceFolder, const char* pszDestFolder) {
    // An empty path would be joined into the root of the drive.
    if (IsEmpty(pszSourceFolder) || IsEmpty(pszDestFolder)) return true;
    const std::string strSource(pszSourceFolder);
    const std::string strDest(pszDestFolder);

    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(JoinPath(strSource, "*.*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return true;
    CFindGuard guard(hFind);
    // Any failure of the search ends the walk, not only the end of the listing.
    do {
        if (IsDotEntry(data.cFileName)) continue;
        // Folders are handed over too: CopyFileA refuses them, which is what leaves them out.
        CopyFileA(JoinPath(strSource, data.cFileName).c_str(), JoinPath(strDest, data.cFileName).c_str(), FALSE);
    } while (FindNextFileA(hFind, &data));
    return true;
}

void CFolderPack::DeleteDirAndFile(const char* pszFolder) { RemoveTree(pszFolder, TreeRemoval::SparingReadOnly); }

void RemoveTree(const char* pszFolder, TreeRemoval removal) {
    if (IsEmpty(pszFolder)) return;
    const bool bEverything = removal == TreeRemoval::Everything;
    // A link given as the folder is removed as a link; what it leads to is not ours to delete.
    CFolderHandle root;
    if (!IsFolderLink(pszFolder)) {
        if (bEverything) {
            // First, since on POSIX a folder without write permission keeps what it holds.
            const DWORD dwAttributes = GetFileAttributesA(pszFolder);
            if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0)
                SetFileAttributesA(pszFolder, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (root.Open(pszFolder)) RemoveBelow(root.Get(), bEverything);
        root.Close();
    }
    RemoveDirectoryA(pszFolder);
}

}  // namespace ZipInterface
