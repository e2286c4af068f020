// Attributes.cpp: DOS attributes: read-only as the write bits, hidden/system/archive in user.DOSATTRIB.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include "platform/posix/PosixLayer.h"
#include "platform/posix/Seam.h"
#include "platform/posix/Win32Api.h"

using PosixLayer::FailFromErrno;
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

// The raw stored value of the path, or of nFd when pszPath is null; its length, or -1 when there is none.
ssize_t ReadDosValue(const char* pszPath, int nFd, char* pBuffer, size_t uSize) {
    return pszPath ? ::getxattr(pszPath, DOS_ATTRIBUTE_XATTR, pBuffer, uSize)
                   : ::fgetxattr(nFd, DOS_ATTRIBUTE_XATTR, pBuffer, uSize);
}

// The one writer of the value: stores uLength bytes of pValue on the path, or on nFd when pszPath
// is null, and removes the value when uLength is 0. False with errno set on failure; a value already
// absent counts as removed, and a file system without user extended attributes drops it silently.
bool StoreDosValue(const char* pszPath, int nFd, const char* pValue, size_t uLength) {
    int nResult;
    if (uLength) {
        nResult = pszPath ? ::setxattr(pszPath, DOS_ATTRIBUTE_XATTR, pValue, uLength, 0)
                          : ::fsetxattr(nFd, DOS_ATTRIBUTE_XATTR, pValue, uLength, 0);
    } else {
        nResult = pszPath ? ::removexattr(pszPath, DOS_ATTRIBUTE_XATTR) : ::fremovexattr(nFd, DOS_ATTRIBUTE_XATTR);
        if (nResult != 0 && errno == ENODATA) nResult = 0;
    }
    return nResult == 0 || errno == ENOTSUP;
}

// Stores the DOS bits as the text "0x<hex>", the form Samba also reads; no bits remove the value.
bool StoreDosBits(const char* pszPath, int nFd, DWORD dwDosBits) {
    dwDosBits &= ATTRIBUTES_KEPT_IN_XATTR;
    if (!dwDosBits) return StoreDosValue(pszPath, nFd, nullptr, 0);
    char szValue[DOS_VALUE_TEXT_BYTES];
    const int nLength = std::snprintf(szValue, sizeof szValue, "0x%x", static_cast<unsigned>(dwDosBits));
    return StoreDosValue(pszPath, nFd, szValue, static_cast<size_t>(nLength));
}

// Reads the "0x<hex>" text back; a value in any other form holds no bits.
DWORD ParseDosBits(const char* pValue, ssize_t nLength) {
    if (nLength < 3 || pValue[0] != '0' || (pValue[1] != 'x' && pValue[1] != 'X')) return 0;
    const std::string strValue(pValue + 2, static_cast<size_t>(nLength - 2));
    return static_cast<DWORD>(std::strtoul(strValue.c_str(), nullptr, 16)) & ATTRIBUTES_KEPT_IN_XATTR;
}

DWORD ReadDosBitsFrom(const char* pszPath, int nFd) {
    char szValue[DOS_VALUE_READ_BYTES];
    const ssize_t nLength = ReadDosValue(pszPath, nFd, szValue, sizeof szValue);
    return nLength > 0 ? ParseDosBits(szValue, nLength) : 0;
}

// SetFileAttributesA's store: a value that already says the same is left alone.
bool WriteDosBits(const std::string& strNative, DWORD dwDosBits) {
    dwDosBits &= ATTRIBUTES_KEPT_IN_XATTR;
    if (PosixLayer::ReadDosBits(strNative) == dwDosBits) return true;
    return StoreDosBits(strNative.c_str(), -1, dwDosBits);
}

}  // namespace

namespace PosixLayer {

bool IsReadOnlyMode(mode_t uMode) { return (uMode & WRITE_PERMISSION_BITS) == 0; }

DWORD ReadDosBits(const std::string& strNative) { return ReadDosBitsFrom(strNative.c_str(), -1); }

DWORD ReadDosBitsFd(int nFd) { return ReadDosBitsFrom(nullptr, nFd); }

DWORD AttributesFromStat(const struct stat& st, DWORD dwDosBits) {
    DWORD dwAttributes = dwDosBits & ATTRIBUTES_KEPT_IN_XATTR;
    if (S_ISDIR(st.st_mode)) dwAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (IsReadOnlyMode(st.st_mode)) dwAttributes |= FILE_ATTRIBUTE_READONLY;
    return dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL;
}

bool DescribeEntry(const std::string& strNative, DWORD* pdwAttributes, struct stat* pStat, bool* pbLink) {
    if (::lstat(strNative.c_str(), pStat) != 0) return false;
    *pbLink = S_ISLNK(pStat->st_mode);
    if (!*pbLink) {
        *pdwAttributes = AttributesFromStat(*pStat, ReadDosBits(strNative));
        return true;
    }
    struct stat stTarget;
    if (::stat(strNative.c_str(), &stTarget) != 0) {
        *pdwAttributes = FILE_ATTRIBUTE_REPARSE_POINT;  // a dangling link
        pStat->st_size = 0;
        return true;
    }
    DWORD dwAttributes = AttributesFromStat(stTarget, ReadDosBits(strNative));
    if (dwAttributes == FILE_ATTRIBUTE_NORMAL) dwAttributes = 0;
    *pdwAttributes = dwAttributes | FILE_ATTRIBUTE_REPARSE_POINT;
    *pStat = stTarget;
    return true;
}

void ApplyCreationAttributes(int nFd, DWORD dwFlagsAndAttributes) {
    // A new file has no value yet, so there is nothing to remove when no bits are asked for.
    if (dwFlagsAndAttributes & ATTRIBUTES_KEPT_IN_XATTR) StoreDosBits(nullptr, nFd, dwFlagsAndAttributes);
    if (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) {
        struct stat st;
        if (::fstat(nFd, &st) == 0) ::fchmod(nFd, st.st_mode & MODE_BITS & ~WRITE_PERMISSION_BITS);
    }
}

void CopyDosBits(int nFromFd, int nToFd) {
    // The value travels as stored, so bits this layer does not know survive the copy.
    char szValue[DOS_VALUE_READ_BYTES];
    const ssize_t nLength = ReadDosValue(nullptr, nFromFd, szValue, sizeof szValue);
    StoreDosValue(nullptr, nToFd, szValue, nLength > 0 ? static_cast<size_t>(nLength) : 0);
}

}  // namespace PosixLayer

DWORD GetFileAttributesA(LPCSTR pszPath) {
    if (SeamEnter(SeamCall::GetFileAttributesA)) return INVALID_FILE_ATTRIBUTES;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD dwAttributes = 0;
    struct stat st;
    bool bLink = false;
    if (!PosixLayer::DescribeEntry(strNative, &dwAttributes, &st, &bLink)) {
        PosixLayer::SetLastErrorFromErrno(strNative);
        return INVALID_FILE_ATTRIBUTES;
    }
    return dwAttributes;
}

BOOL SetFileAttributesA(LPCSTR pszPath, DWORD dwAttributes) {
    if (SeamEnter(SeamCall::SetFileAttributesA)) return FALSE;
    const std::string strNative = PosixLayer::ToNativePath(pszPath);
    if (strNative.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (::stat(strNative.c_str(), &st) != 0) return FailFromErrno(strNative);
    const mode_t uMode = st.st_mode & MODE_BITS;
    // Extended attributes need write permission for non-root users, so they are written while
    // the file is still writable: before it becomes read-only, after it stops being so.
    if (dwAttributes & FILE_ATTRIBUTE_READONLY) {
        if (!WriteDosBits(strNative, dwAttributes)) return FailFromErrno(strNative);
        if (!PosixLayer::IsReadOnlyMode(uMode) && ::chmod(strNative.c_str(), uMode & ~WRITE_PERMISSION_BITS) != 0)
            return FailFromErrno(strNative);
        return TRUE;
    }
    if (PosixLayer::IsReadOnlyMode(uMode) && ::chmod(strNative.c_str(), uMode | S_IWUSR) != 0)
        return FailFromErrno(strNative);
    if (!WriteDosBits(strNative, dwAttributes)) return FailFromErrno(strNative);
    return TRUE;
}
