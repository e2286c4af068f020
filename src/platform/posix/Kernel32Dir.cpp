// Kernel32Dir.cpp: directory searches, folders, copying, deleting and moving files.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

using PosixLayer::CFindObject;
using PosixLayer::FailFromErrno;
using PosixLayer::FailWith;
using PosixLayer::InvalidHandleFromErrno;
using PosixLayer::InvalidHandleWith;

namespace {

constexpr DWORD IO_REPARSE_TAG_SYMLINK_VALUE = 0xA000000Cu;
constexpr size_t COPY_CHUNK_BYTES = 1u << 30;
constexpr size_t COPY_BUFFER_BYTES = 1u << 16;
// What a private folder has whatever the umask.
constexpr mode_t PRIVATE_FOLDER_PERMISSIONS = 0700;
// Read, write and execute for owner, group and others: what a copy takes from its source.
constexpr mode_t PERMISSION_BITS = 0777;

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// '*' takes any run of characters, '?' exactly one; letters match in either case (ASCII).
bool MatchesWildcard(const char* pszPattern, const char* pszName) {
    const char* pStar = nullptr;
    const char* pResume = nullptr;
    while (*pszName) {
        if (*pszPattern == '*') {
            pStar = pszPattern++;
            pResume = pszName;
        } else if (*pszPattern == '?' || (*pszPattern && Fold(*pszPattern) == Fold(*pszName))) {
            ++pszPattern;
            ++pszName;
        } else if (pStar) {
            pszPattern = pStar + 1;
            pszName = ++pResume;
        } else {
            return false;
        }
    }
    while (*pszPattern == '*') ++pszPattern;
    return *pszPattern == '\0';
}

// Windows lets a final ".*" match a name without any extension too, so "*.*" matches every name.
bool MatchesPattern(const std::string& strPattern, const std::string& strName) {
    if (MatchesWildcard(strPattern.c_str(), strName.c_str())) return true;
    const size_t uLength = strPattern.size();
    if (uLength >= 2 && strPattern.compare(uLength - 2, 2, ".*") == 0)
        return MatchesWildcard(strPattern.substr(0, uLength - 2).c_str(), strName.c_str());
    return false;
}

std::string JoinNative(const std::string& strFolder, const std::string& strName) {
    return strFolder == "/" ? "/" + strName : strFolder + "/" + strName;
}

// Describes strName of the search's folder: through the folder it holds open, else by its path.
bool FillFindData(const CFindObject& find, const std::string& strName, WIN32_FIND_DATAA* pData) {
    DWORD dwAttributes = 0;
    struct stat st;
    bool bLink = false;
    const bool bFound = find.pFolder ? PosixLayer::DescribeEntryAt(::dirfd(find.pFolder.get()), strName, &dwAttributes,
                                                                   &st, &bLink)
                                     : PosixLayer::DescribeEntry(JoinNative(find.strFolder, strName), &dwAttributes,
                                                                 &st, &bLink);
    if (!bFound) return false;
    std::memset(pData, 0, sizeof *pData);
    pData->dwFileAttributes = dwAttributes;
    pData->ftCreationTime = PosixLayer::FileTimeFromTimespec(st.st_ctim);
    pData->ftLastAccessTime = PosixLayer::FileTimeFromTimespec(st.st_atim);
    pData->ftLastWriteTime = PosixLayer::FileTimeFromTimespec(st.st_mtim);
    const uint64_t uSize = (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : static_cast<uint64_t>(st.st_size);
    pData->nFileSizeHigh = static_cast<DWORD>(uSize >> 32);
    pData->nFileSizeLow = static_cast<DWORD>(uSize);
    if (bLink) pData->dwReserved0 = IO_REPARSE_TAG_SYMLINK_VALUE;
    const size_t uCopy = std::min(strName.size(), sizeof pData->cFileName - 1);
    std::memcpy(pData->cFileName, strName.data(), uCopy);
    return true;
}

// Delivers the next name that still exists; entries removed since the listing are passed over.
bool DeliverNext(CFindObject& find, WIN32_FIND_DATAA* pData) {
    while (find.uNext < find.vecNames.size()) {
        const std::string& strName = find.vecNames[find.uNext++];
        if (FillFindData(find, strName, pData)) return true;
    }
    return false;
}

// The names of the open folder that match strPattern, in delivery order: "." and ".." first, as
// Windows delivers them; the rest by bytes, so that listings (and the archives made from them) do
// not depend on the file system's order.
void CollectNames(DIR* pDir, const std::string& strPattern, std::vector<std::string>* pvecNames) {
    bool bDot = false;
    bool bDotDot = false;
    std::vector<std::string> vecOthers;
    while (const struct dirent* pEntry = ::readdir(pDir)) {
        const std::string strEntry = pEntry->d_name;
        if (!MatchesPattern(strPattern, strEntry)) continue;
        if (strEntry == ".") bDot = true;
        else if (strEntry == "..") bDotDot = true;
        else vecOthers.push_back(strEntry);
    }
    std::sort(vecOthers.begin(), vecOthers.end());
    if (bDot) pvecNames->push_back(".");
    if (bDotDot) pvecNames->push_back("..");
    pvecNames->insert(pvecNames->end(), vecOthers.begin(), vecOthers.end());
}

// Delivers the search's first name and gives the search its handle.
HANDLE StartSearch(std::shared_ptr<CFindObject> pFind, WIN32_FIND_DATAA* pData) {
    if (!DeliverNext(*pFind, pData)) return InvalidHandleWith(ERROR_FILE_NOT_FOUND);
    return PosixLayer::AddFindObject(std::move(pFind));
}

// Moves every byte from one descriptor to the other at their current positions.
bool CopyData(int nFromFd, int nToFd) {
    bool bKernelCopy = true;
    for (;;) {
        if (bKernelCopy) {
            const ssize_t nCopied = ::copy_file_range(nFromFd, nullptr, nToFd, nullptr, COPY_CHUNK_BYTES, 0);
            if (nCopied > 0) continue;
            if (nCopied == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            bKernelCopy = false;
        }
        const ssize_t nSent = ::sendfile(nToFd, nFromFd, nullptr, COPY_CHUNK_BYTES);
        if (nSent > 0) continue;
        if (nSent == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        break;
    }
    std::vector<char> vecBuffer(COPY_BUFFER_BYTES);
    for (;;) {
        const ssize_t nGot = ::read(nFromFd, vecBuffer.data(), vecBuffer.size());
        if (nGot == 0) return true;
        if (nGot < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t nDone = 0; nDone < nGot;) {
            const ssize_t nPut = ::write(nToFd, vecBuffer.data() + nDone, static_cast<size_t>(nGot - nDone));
            if (nPut < 0 && errno == EINTR) continue;
            if (nPut <= 0) {
                if (nPut == 0) errno = ENOSPC;
                return false;
            }
            nDone += nPut;
        }
    }
}

// Closes the layer's handles however a copy ends.
struct CHandleGuard {
    HANDLE hHandle = INVALID_HANDLE_VALUE;
    CHandleGuard() = default;
    CHandleGuard(const CHandleGuard&) = delete;
    CHandleGuard& operator=(const CHandleGuard&) = delete;
    ~CHandleGuard() {
        if (hHandle != INVALID_HANDLE_VALUE) PosixLayer::RemoveFileObject(hHandle);
    }
};

// True when no open handle of any process refuses delete sharing on the entry whose status (its
// last level not followed) is st. Only regular files carry share modes, so nothing else is opened
// to ask: opening a device or a pipe could have effects of its own.
bool NoHandleRefusesDelete(int nDirFd, const std::string& strName, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return true;
    const int nFd = ::openat(nDirFd, strName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (nFd < 0) return true;  // unreadable to us: its share bytes cannot be asked
    const bool bShared = PosixLayer::DeleteIsShared(nFd);
    ::close(nFd);
    return bShared;
}

// A folder as Windows sees one: a folder, or a link to one (entry status st, not followed).
bool IsFolderEntry(int nDirFd, const std::string& strName, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return true;
    struct stat stTarget;
    return S_ISLNK(st.st_mode) && ::fstatat(nDirFd, strName.c_str(), &stTarget, 0) == 0 && S_ISDIR(stTarget.st_mode);
}

// The error of a failed rename whose source was there just before.
BOOL MoveFailure(int nToDirFd, const std::string& strTo) {
    // We do not copy across file systems; callers that want to must do it themselves.
    if (errno == EXDEV) return FailWith(ERROR_NOT_SAME_DEVICE);
    // The source was found, so what is missing is the target's folder; a file in a folder's
    // place keeps ENOTDIR's words.
    if (errno == ENOENT || errno == ENOTDIR) {
        PosixLayer::SetLastErrorAs(ERROR_PATH_NOT_FOUND, errno);
        return FALSE;
    }
    return PosixLayer::FailFromErrnoAt(nToDirFd, strTo);
}

// The rename of a move whose source has been looked at. The common case, a name not taken yet,
// costs the one rename; the target is looked at only when it exists, and replaced only when
// bReplace and Windows' rules allow it.
BOOL RenameChecked(int nFromDirFd, const std::string& strFrom, int nToDirFd, const std::string& strTo, bool bReplace,
                   bool bFromFolder) {
    if (::renameat2(nFromDirFd, strFrom.c_str(), nToDirFd, strTo.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EINVAL || errno == ENOSYS) {
        // No RENAME_NOREPLACE on this file system or kernel: the target is looked at first, and a
        // name taken between the look and the rename is replaced.
        struct stat stTaken;
        if (::fstatat(nToDirFd, strTo.c_str(), &stTaken, AT_SYMLINK_NOFOLLOW) == 0) errno = EEXIST;
        else if (::renameat(nFromDirFd, strFrom.c_str(), nToDirFd, strTo.c_str()) == 0) return TRUE;
    }
    if (errno != EEXIST) return MoveFailure(nToDirFd, strTo);
    if (!bReplace) return FailWith(ERROR_ALREADY_EXISTS);
    // A folder never replaces anything that is there.
    struct stat stTo;
    if (bFromFolder && ::fstatat(nToDirFd, strTo.c_str(), &stTo, AT_SYMLINK_NOFOLLOW) == 0)
        return FailWith(ERROR_ACCESS_DENIED);
    // The refusal's own words ("in use", "Is a directory") stay with its code.
    if (PosixLayer::ReplaceRefusalAt(nToDirFd, strTo) != NO_ERROR) return FALSE;
    if (::renameat(nFromDirFd, strFrom.c_str(), nToDirFd, strTo.c_str()) == 0) return TRUE;
    return MoveFailure(nToDirFd, strTo);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pszPattern, WIN32_FIND_DATAA* pData) {
    if (SeamEnter(SeamCall::FindFirstFileA)) return INVALID_HANDLE_VALUE;
    if (!pData) return InvalidHandleWith(ERROR_INVALID_PARAMETER);
    const std::string strNative = PosixLayer::ToNativePath(pszPattern);
    const size_t uSlash = strNative.rfind('/');
    const std::string strName = uSlash == std::string::npos ? strNative : strNative.substr(uSlash + 1);
    if (strName.empty()) return InvalidHandleWith(strNative.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    auto pFind = std::make_shared<CFindObject>();
    pFind->strFolder = uSlash == std::string::npos ? "." : uSlash == 0 ? "/" : strNative.substr(0, uSlash);

    if (strName.find_first_of("*?") == std::string::npos) {
        struct stat st;
        if (::lstat(strNative.c_str(), &st) != 0) return InvalidHandleFromErrno(strNative);
        pFind->vecNames.push_back(strName);
    } else {
        // Closed by the guard also when storing a name throws std::bad_alloc.
        const std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(pFind->strFolder.c_str()), ::closedir);
        if (!pDir) {
            const int nErrno = errno;
            return InvalidHandleWith(nErrno == ENOENT || nErrno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                           : PosixLayer::ErrorFromErrno(nErrno));
        }
        CollectNames(pDir.get(), strName, &pFind->vecNames);
    }
    return StartSearch(std::move(pFind), pData);
}

BOOL FindNextFileA(HANDLE hFind, WIN32_FIND_DATAA* pData) {
    if (SeamEnter(SeamCall::FindNextFileA)) return FALSE;
    const auto pFind = PosixLayer::LookupFindObject(hFind);
    if (!pFind) return FailWith(ERROR_INVALID_HANDLE);
    if (!pData) return FailWith(ERROR_INVALID_PARAMETER);
    if (!DeliverNext(*pFind, pData)) return FailWith(ERROR_NO_MORE_FILES);
    return TRUE;
}

BOOL FindClose(HANDLE hFind) {
    if (SeamEnter(SeamCall::FindClose)) return FALSE;
    if (!PosixLayer::RemoveFindObject(hFind)) return FailWith(ERROR_INVALID_HANDLE);
    return TRUE;
}

namespace PosixLayer {

HANDLE FindInFolderFd(int nFolderFd, const std::string& strPattern, WIN32_FIND_DATAA* pData) {
    // Held from the first step, so that running out of memory anywhere leaks no descriptor.
    std::unique_ptr<DIR, CFindObject::CCloseFolder> pFolder(::fdopendir(nFolderFd));
    if (!pFolder) {
        const int nErrno = errno;
        ::close(nFolderFd);
        PosixLayer::SetLastErrorAs(PosixLayer::ErrorFromErrno(nErrno), nErrno);
        return INVALID_HANDLE_VALUE;
    }
    auto pFind = std::make_shared<CFindObject>();
    pFind->pFolder = std::move(pFolder);
    CollectNames(pFind->pFolder.get(), strPattern, &pFind->vecNames);
    return StartSearch(std::move(pFind), pData);
}

BOOL CreateDirectoryAt(int nDirFd, const std::string& strName, mode_t uMode) {
    if (::mkdirat(nDirFd, strName.c_str(), uMode) == 0) return TRUE;
    // mkdir's ENOENT always means a missing parent; a file in its place keeps ENOTDIR's words.
    if (errno == ENOENT || errno == ENOTDIR) {
        SetLastErrorAs(ERROR_PATH_NOT_FOUND, errno);
        return FALSE;
    }
    return FailFromErrnoAt(nDirFd, strName);
}

BOOL DeleteFileAt(int nDirFd, const std::string& strName) {
    struct stat st;
    if (::fstatat(nDirFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailFromErrnoAt(nDirFd, strName);
    // A link goes as the link, unless it stands for a folder, which DeleteFileA never removes.
    if (IsFolderEntry(nDirFd, strName, st)) return FailWith(ERROR_ACCESS_DENIED);
    // Windows refuses to delete a read-only file; root would not be stopped by the bits alone.
    if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (!NoHandleRefusesDelete(nDirFd, strName, st)) return FailWith(ERROR_SHARING_VIOLATION);
    if (::unlinkat(nDirFd, strName.c_str(), 0) != 0) return FailFromErrnoAt(nDirFd, strName);
    return TRUE;
}

BOOL RemoveDirectoryAt(int nDirFd, const std::string& strName) {
    struct stat st;
    if (::fstatat(nDirFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailFromErrnoAt(nDirFd, strName);
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes as a link; what it points to is never touched.
        struct stat stTarget;
        if (::fstatat(nDirFd, strName.c_str(), &stTarget, 0) != 0 || !S_ISDIR(stTarget.st_mode))
            return FailWith(ERROR_DIRECTORY);
        if (::unlinkat(nDirFd, strName.c_str(), 0) != 0) return FailFromErrnoAt(nDirFd, strName);
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
    if (IsReadOnlyMode(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (::unlinkat(nDirFd, strName.c_str(), AT_REMOVEDIR) == 0) return TRUE;
    if (errno == ENOTEMPTY || errno == EEXIST) return FailWith(ERROR_DIR_NOT_EMPTY);
    return FailFromErrnoAt(nDirFd, strName);
}

DWORD ReplaceRefusalAt(int nDirFd, const std::string& strName) {
    struct stat st;
    if (::fstatat(nDirFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return NO_ERROR;
    // Windows replaces only a file (or a link as the link), and only one it could delete; a target
    // held open without delete sharing is refused as access, not as sharing, there too.
    if (IsFolderEntry(nDirFd, strName, st)) {
        SetLastErrorAs(ERROR_ACCESS_DENIED, EISDIR);   // for a caller that keeps the last error
        return ERROR_ACCESS_DENIED;
    }
    if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return ERROR_ACCESS_DENIED;
    }
    if (!NoHandleRefusesDelete(nDirFd, strName, st)) return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

BOOL MoveFileAt(int nFromDirFd, const std::string& strFrom, int nToDirFd, const std::string& strTo, DWORD dwFlags) {
    if (dwFlags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING)) return FailWith(ERROR_INVALID_PARAMETER);
    struct stat stFrom;
    if (::fstatat(nFromDirFd, strFrom.c_str(), &stFrom, AT_SYMLINK_NOFOLLOW) != 0)
        return FailFromErrnoAt(nFromDirFd, strFrom);
    if (!NoHandleRefusesDelete(nFromDirFd, strFrom, stFrom)) return FailWith(ERROR_SHARING_VIOLATION);
    return RenameChecked(nFromDirFd, strFrom, nToDirFd, strTo, (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0,
                         S_ISDIR(stFrom.st_mode));
}

BOOL RenameOwnFileAt(int nFromDirFd, const std::string& strFrom, int nToDirFd, const std::string& strTo,
                     bool bTargetChecked) {
    if (!bTargetChecked) return RenameChecked(nFromDirFd, strFrom, nToDirFd, strTo, true, false);
    if (::renameat(nFromDirFd, strFrom.c_str(), nToDirFd, strTo.c_str()) == 0) return TRUE;
    return MoveFailure(nToDirFd, strTo);
}

}  // namespace PosixLayer

BOOL CreateDirectoryA(LPCSTR pszPath, LPSECURITY_ATTRIBUTES /*pSecurity*/) {
    if (SeamEnter(SeamCall::CreateDirectoryA)) return FALSE;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    return PosixLayer::CreateDirectoryAt(AT_FDCWD, strNative, PosixLayer::NEW_FOLDER_PERMISSIONS);
}

BOOL CreatePrivateDirectoryA(LPCSTR pszPath) {
    if (SeamEnter(SeamCall::CreatePrivateDirectoryA)) return FALSE;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    if (!PosixLayer::CreateDirectoryAt(AT_FDCWD, strNative, PRIVATE_FOLDER_PERMISSIONS)) return FALSE;
    // The umask can only take bits away; chmod makes sure the owner keeps full access.
    if (::chmod(strNative.c_str(), PRIVATE_FOLDER_PERMISSIONS) != 0) {
        const DWORD dwError = PosixLayer::ErrorFromErrno(errno);
        ::rmdir(strNative.c_str());
        return FailWith(dwError);
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pszPath) {
    if (SeamEnter(SeamCall::RemoveDirectoryA)) return FALSE;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    return PosixLayer::RemoveDirectoryAt(AT_FDCWD, strNative);
}

BOOL DeleteFileA(LPCSTR pszPath) {
    if (SeamEnter(SeamCall::DeleteFileA)) return FALSE;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    return PosixLayer::DeleteFileAt(AT_FDCWD, strNative);
}

BOOL MoveFileExA(LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags) {
    if (SeamEnter(SeamCall::MoveFileExA)) return FALSE;
    const std::string strFrom = PosixLayer::ToNativePath(pszExisting);
    const std::string strTo = PosixLayer::ToNativePath(pszNew);
    if (strFrom.empty() || strTo.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    return PosixLayer::MoveFileAt(AT_FDCWD, strFrom, AT_FDCWD, strTo, dwFlags);
}

BOOL CopyFileA(LPCSTR pszExisting, LPCSTR pszNew, BOOL bFailIfExists) {
    if (SeamEnter(SeamCall::CopyFileA)) return FALSE;
    // The layer's own opens, so that the copy honours share modes and read-only like any other open.
    CHandleGuard source;
    source.hHandle = PosixLayer::OpenFileHandle(pszExisting, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, false,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (source.hHandle == INVALID_HANDLE_VALUE) return FALSE;
    const auto pSource = PosixLayer::LookupFileObject(source.hHandle);
    struct stat stSource;
    if (::fstat(pSource->nFd, &stSource) != 0) return FailFromErrno(PosixLayer::ToNativePath(pszExisting));

    CHandleGuard dest;
    dest.hHandle = PosixLayer::OpenFileHandle(pszNew, GENERIC_WRITE, 0, false, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL);
    if (dest.hHandle == INVALID_HANDLE_VALUE) return FALSE;
    const auto pDest = PosixLayer::LookupFileObject(dest.hHandle);
    const std::string strDestNative = PosixLayer::ToNativePath(pszNew);

    if (!CopyData(pSource->nFd, pDest->nFd)) {
        const DWORD dwError = PosixLayer::ErrorFromErrno(errno);
        // Windows leaves no partial copy behind (the open takes regular files alone).
        ::unlink(strDestNative.c_str());
        return FailWith(dwError);
    }
    const struct timespec aTimes[2] = {stSource.st_atim, stSource.st_mtim};
    ::futimens(pDest->nFd, aTimes);
    PosixLayer::CopyDosBits(pSource->nFd, pDest->nFd);
    // The permission bits travel with the data, read-only (no write bit) included.
    ::fchmod(pDest->nFd, stSource.st_mode & PERMISSION_BITS);
    SetLastError(NO_ERROR);
    return TRUE;
}
