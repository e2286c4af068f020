// Attributes.cpp: DOS attributes: read-only as the write bits, hidden/system/archive in user.DOSATTRIB.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

using PosixLayer::FailWith;

namespace {

constexpr const char* DOS_ATTRIBUTE_XATTR = "user.DOSATTRIB";
constexpr DWORD ATTRIBUTES_KEPT_IN_XATTR = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr mode_t WRITE_PERMISSION_BITS = 0222;
// The permission bits with set-user-ID, set-group-ID and sticky: all that chmod may change.
constexpr mode_t MODE_BITS = 07777;
// Room for "0x", eight hex digits and the terminator.
constexpr size_t DOS_VALUE_TEXT_BYTES = 16;
// A stored value longer than this is not one of ours and reads as none.
constexpr size_t DOS_VALUE_READ_BYTES = 64;

// Where the DOS value lives: the file open on nFd when pszPath is null, else the path, whose last
// level is followed only when bFollow.
struct CDosTarget {
    const char* pszPath;
    int nFd;
    bool bFollow;
};

CDosTarget OnDescriptor(int nFd) { return CDosTarget{nullptr, nFd, true}; }

// The path of strName in the open folder nDirFd that reaches it through that folder itself
// (/proc/self/fd/N/name), so the extended-attribute calls walk no link the folder's resolution
// already passed; with AT_FDCWD strName is a path already.
std::string PathThroughFolder(int nDirFd, const std::string& strName) {
    if (nDirFd == AT_FDCWD) return strName;
    return "/proc/self/fd/" + std::to_string(nDirFd) + "/" + strName;
}

// The raw stored value; its length, or -1 when there is none.
ssize_t ReadDosValue(const CDosTarget& target, char* pBuffer, size_t uSize) {
    if (!target.pszPath) return ::fgetxattr(target.nFd, DOS_ATTRIBUTE_XATTR, pBuffer, uSize);
    return target.bFollow ? ::getxattr(target.pszPath, DOS_ATTRIBUTE_XATTR, pBuffer, uSize)
                          : ::lgetxattr(target.pszPath, DOS_ATTRIBUTE_XATTR, pBuffer, uSize);
}

// The one writer of the value: stores uLength bytes of pValue, and removes the value when uLength
// is 0. False with errno set on failure; a value already absent counts as removed, and a file
// system without user extended attributes drops it silently.
bool StoreDosValue(const CDosTarget& target, const char* pValue, size_t uLength) {
    int nResult;
    if (uLength) {
        if (!target.pszPath) nResult = ::fsetxattr(target.nFd, DOS_ATTRIBUTE_XATTR, pValue, uLength, 0);
        else if (target.bFollow) nResult = ::setxattr(target.pszPath, DOS_ATTRIBUTE_XATTR, pValue, uLength, 0);
        else nResult = ::lsetxattr(target.pszPath, DOS_ATTRIBUTE_XATTR, pValue, uLength, 0);
    } else {
        if (!target.pszPath) nResult = ::fremovexattr(target.nFd, DOS_ATTRIBUTE_XATTR);
        else if (target.bFollow) nResult = ::removexattr(target.pszPath, DOS_ATTRIBUTE_XATTR);
        else nResult = ::lremovexattr(target.pszPath, DOS_ATTRIBUTE_XATTR);
        if (nResult != 0 && errno == ENODATA) nResult = 0;
    }
    return nResult == 0 || errno == ENOTSUP;
}

// Stores the DOS bits as the text "0x<hex>", the form Samba also reads; no bits remove the value.
bool StoreDosBits(const CDosTarget& target, DWORD dwDosBits) {
    dwDosBits &= ATTRIBUTES_KEPT_IN_XATTR;
    if (!dwDosBits) return StoreDosValue(target, nullptr, 0);
    char szValue[DOS_VALUE_TEXT_BYTES];
    const int nLength = std::snprintf(szValue, sizeof szValue, "0x%x", static_cast<unsigned>(dwDosBits));
    return StoreDosValue(target, szValue, static_cast<size_t>(nLength));
}

// Reads the "0x<hex>" text back; a value in any other form holds no bits.
DWORD ParseDosBits(const char* pValue, ssize_t nLength) {
    if (nLength < 3 || pValue[0] != '0' || (pValue[1] != 'x' && pValue[1] != 'X')) return 0;
    const std::string strValue(pValue + 2, static_cast<size_t>(nLength - 2));
    return static_cast<DWORD>(std::strtoul(strValue.c_str(), nullptr, 16)) & ATTRIBUTES_KEPT_IN_XATTR;
}

DWORD ReadDosBits(const CDosTarget& target) {
    char szValue[DOS_VALUE_READ_BYTES];
    const ssize_t nLength = ReadDosValue(target, szValue, sizeof szValue);
    return nLength > 0 ? ParseDosBits(szValue, nLength) : 0;
}

// SetFileAttributesA's store: a value that already says the same is left alone.
bool WriteDosBits(const CDosTarget& target, DWORD dwDosBits) {
    dwDosBits &= ATTRIBUTES_KEPT_IN_XATTR;
    if (ReadDosBits(target) == dwDosBits) return true;
    return StoreDosBits(target, dwDosBits);
}

// SetFileAttributesA's change of a file whose mode is uMode; fnChangeMode(uNewMode) sets the mode,
// false with errno set. Extended attributes need write permission for non-root users, so they are
// written while the file is still writable: before it becomes read-only, after it stops being so.
template <typename ChangeMode>
bool ApplyAttributes(const CDosTarget& target, mode_t uMode, DWORD dwAttributes, ChangeMode fnChangeMode) {
    uMode &= MODE_BITS;
    if (dwAttributes & FILE_ATTRIBUTE_READONLY) {
        if (!WriteDosBits(target, dwAttributes)) return false;
        return PosixLayer::IsReadOnlyMode(uMode) || fnChangeMode(uMode & ~WRITE_PERMISSION_BITS);
    }
    if (PosixLayer::IsReadOnlyMode(uMode) && !fnChangeMode(uMode | S_IWUSR)) return false;
    return WriteDosBits(target, dwAttributes);
}

}  // namespace

namespace PosixLayer {

bool IsReadOnlyMode(mode_t uMode) { return (uMode & WRITE_PERMISSION_BITS) == 0; }

DWORD ReadDosBitsFd(int nFd) { return ReadDosBits(OnDescriptor(nFd)); }

DWORD AttributesFromStat(const struct stat& st, DWORD dwDosBits) {
    DWORD dwAttributes = dwDosBits & ATTRIBUTES_KEPT_IN_XATTR;
    if (S_ISDIR(st.st_mode)) dwAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (IsReadOnlyMode(st.st_mode)) dwAttributes |= FILE_ATTRIBUTE_READONLY;
    return dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL;
}

bool DescribeEntry(const std::string& strNative, DWORD* pdwAttributes, struct stat* pStat, bool* pbLink) {
    return DescribeEntryAt(AT_FDCWD, strNative, pdwAttributes, pStat, pbLink);
}

bool DescribeEntryAt(int nDirFd, const std::string& strName, DWORD* pdwAttributes, struct stat* pStat, bool* pbLink) {
    if (::fstatat(nDirFd, strName.c_str(), pStat, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *pbLink = S_ISLNK(pStat->st_mode);
    const std::string strPath = PathThroughFolder(nDirFd, strName);
    if (!*pbLink) {
        *pdwAttributes = AttributesFromStat(*pStat, ReadDosBits(CDosTarget{strPath.c_str(), -1, false}));
        return true;
    }
    struct stat stTarget;
    if (::fstatat(nDirFd, strName.c_str(), &stTarget, 0) != 0) {
        *pdwAttributes = FILE_ATTRIBUTE_REPARSE_POINT;  // a dangling link
        pStat->st_size = 0;
        return true;
    }
    DWORD dwAttributes = AttributesFromStat(stTarget, ReadDosBits(CDosTarget{strPath.c_str(), -1, true}));
    if (dwAttributes == FILE_ATTRIBUTE_NORMAL) dwAttributes = 0;
    *pdwAttributes = dwAttributes | FILE_ATTRIBUTE_REPARSE_POINT;
    *pStat = stTarget;
    return true;
}

DWORD GetAttributesAt(int nDirFd, const std::string& strName) {
    DWORD dwAttributes = 0;
    struct stat st;
    bool bLink = false;
    if (!DescribeEntryAt(nDirFd, strName, &dwAttributes, &st, &bLink)) {
        SetLastErrorFromErrnoAt(nDirFd, strName);
        return INVALID_FILE_ATTRIBUTES;
    }
    return dwAttributes;
}

BOOL SetAttributesAt(int nDirFd, const std::string& strName, DWORD dwAttributes, bool bFollowLast) {
    const int nFollowFlag = bFollowLast ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat st;
    if (::fstatat(nDirFd, strName.c_str(), &st, nFollowFlag) != 0) return FailFromErrnoAt(nDirFd, strName);
    if (S_ISLNK(st.st_mode)) return FailWith(ERROR_STOPPED_ON_SYMLINK);
    const std::string strPath = PathThroughFolder(nDirFd, strName);
    // Without following, the mode is changed only if the entry is still no link (glibc and the
    // kernel check that in the call itself), so a swap for a link cannot reach another file.
    auto fnChangeMode = [&](mode_t uNewMode) { return ::fchmodat(nDirFd, strName.c_str(), uNewMode, nFollowFlag) == 0; };
    if (!ApplyAttributes(CDosTarget{strPath.c_str(), -1, bFollowLast}, st.st_mode, dwAttributes, fnChangeMode))
        return FailFromErrnoAt(nDirFd, strName);
    return TRUE;
}

BOOL SetAttributesOnFd(int nFd, DWORD dwAttributes) {
    struct stat st;
    auto fnChangeMode = [nFd](mode_t uNewMode) { return ::fchmod(nFd, uNewMode) == 0; };
    if (::fstat(nFd, &st) != 0 || !ApplyAttributes(OnDescriptor(nFd), st.st_mode, dwAttributes, fnChangeMode)) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

void ApplyCreationAttributes(int nFd, DWORD dwFlagsAndAttributes) {
    // A new file has no value yet, so there is nothing to remove when no bits are asked for.
    if (dwFlagsAndAttributes & ATTRIBUTES_KEPT_IN_XATTR) StoreDosBits(OnDescriptor(nFd), dwFlagsAndAttributes);
    if (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) {
        struct stat st;
        if (::fstat(nFd, &st) == 0) ::fchmod(nFd, st.st_mode & MODE_BITS & ~WRITE_PERMISSION_BITS);
    }
}

void CopyDosBits(int nFromFd, int nToFd) {
    // The value travels as stored, so bits this layer does not know survive the copy.
    char szValue[DOS_VALUE_READ_BYTES];
    const ssize_t nLength = ReadDosValue(OnDescriptor(nFromFd), szValue, sizeof szValue);
    StoreDosValue(OnDescriptor(nToFd), szValue, nLength > 0 ? static_cast<size_t>(nLength) : 0);
}

}  // namespace PosixLayer

DWORD GetFileAttributesA(LPCSTR pszPath) {
    if (SeamEnter(SeamCall::GetFileAttributesA)) return INVALID_FILE_ATTRIBUTES;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return PosixLayer::GetAttributesAt(AT_FDCWD, strNative);
}

BOOL SetFileAttributesA(LPCSTR pszPath, DWORD dwAttributes) {
    if (SeamEnter(SeamCall::SetFileAttributesA)) return FALSE;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    return PosixLayer::SetAttributesAt(AT_FDCWD, strNative, dwAttributes, true);
}
