// Win32AbiTest.cpp: widths, layouts and constants of the Win32 subset, checked against the literals
// that the real Windows headers also satisfy.
#include <cstddef>
#include <cstdint>

#include "platform/Win32.h"

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4, "unsigned widths");
static_assert(sizeof(LONG) == 4 && sizeof(BOOL) == 4 && sizeof(HRESULT) == 4, "signed widths");
static_assert(static_cast<LONG>(-1) < 0 && static_cast<DWORD>(-1) > 0, "signedness");
static_assert(sizeof(HANDLE) == sizeof(void*), "handles are pointers");
static_assert(sizeof(__time64_t) == 8, "64-bit time");

static_assert(sizeof(FILETIME) == 8, "FILETIME");
static_assert(offsetof(FILETIME, dwHighDateTime) == 4, "FILETIME halves");
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME");
static_assert(offsetof(SYSTEMTIME, wDayOfWeek) == 4 && offsetof(SYSTEMTIME, wMilliseconds) == 14, "SYSTEMTIME order");
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data4) == 8, "GUID");
static_assert(offsetof(WIN32_FIND_DATAA, ftCreationTime) == 4, "find data attributes first");
static_assert(offsetof(WIN32_FIND_DATAA, nFileSizeHigh) == 28 && offsetof(WIN32_FIND_DATAA, nFileSizeLow) == 32,
              "find data size");
static_assert(offsetof(WIN32_FIND_DATAA, cFileName) == 44, "find data name");
static_assert(sizeof(WIN32_FIND_DATAA::cFileName) == 260 && sizeof(WIN32_FIND_DATAA::cAlternateFileName) == 14,
              "find data name lengths");
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52, "file information");
static_assert(offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexLow) == 48, "file index last");

static_assert(MAX_PATH == 260, "MAX_PATH");
static_assert(GENERIC_READ == 0x80000000u && GENERIC_WRITE == 0x40000000u, "access");
static_assert(FILE_SHARE_READ == 1 && FILE_SHARE_WRITE == 2 && FILE_SHARE_DELETE == 4, "share");
static_assert(CREATE_NEW == 1 && CREATE_ALWAYS == 2 && OPEN_EXISTING == 3 && OPEN_ALWAYS == 4 &&
                  TRUNCATE_EXISTING == 5,
              "dispositions");
static_assert(FILE_ATTRIBUTE_READONLY == 0x01 && FILE_ATTRIBUTE_HIDDEN == 0x02 && FILE_ATTRIBUTE_SYSTEM == 0x04 &&
                  FILE_ATTRIBUTE_DIRECTORY == 0x10 && FILE_ATTRIBUTE_ARCHIVE == 0x20 &&
                  FILE_ATTRIBUTE_NORMAL == 0x80 && FILE_ATTRIBUTE_REPARSE_POINT == 0x400,
              "attributes");
static_assert(FILE_FLAG_WRITE_THROUGH == 0x80000000u && FILE_FLAG_NO_BUFFERING == 0x20000000u &&
                  FILE_FLAG_RANDOM_ACCESS == 0x10000000u && FILE_FLAG_SEQUENTIAL_SCAN == 0x08000000u &&
                  FILE_FLAG_BACKUP_SEMANTICS == 0x02000000u,
              "flags");
static_assert(FILE_BEGIN == 0 && FILE_CURRENT == 1 && FILE_END == 2, "move methods");
static_assert(INVALID_SET_FILE_POINTER == 0xFFFFFFFFu && INVALID_FILE_SIZE == 0xFFFFFFFFu &&
                  INVALID_FILE_ATTRIBUTES == 0xFFFFFFFFu,
              "failure values");
static_assert(ERROR_FILE_NOT_FOUND == 2 && ERROR_PATH_NOT_FOUND == 3 && ERROR_ACCESS_DENIED == 5 &&
                  ERROR_INVALID_HANDLE == 6 && ERROR_NO_MORE_FILES == 18 && ERROR_SHARING_VIOLATION == 32 &&
                  ERROR_HANDLE_DISK_FULL == 39 && ERROR_FILE_EXISTS == 80 && ERROR_INVALID_PARAMETER == 87 &&
                  ERROR_DISK_FULL == 112 && ERROR_INSUFFICIENT_BUFFER == 122 && ERROR_NEGATIVE_SEEK == 131 &&
                  ERROR_DIR_NOT_EMPTY == 145 && ERROR_ALREADY_EXISTS == 183 && ERROR_DIRECTORY == 267,
              "error codes");
static_assert(S_OK == 0 && S_FALSE == 1 && static_cast<uint32_t>(E_FAIL) == 0x80004005u, "COM results");

static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(FILE_BASIC_INFO) == 40, "basic information");
static_assert(offsetof(FILE_BASIC_INFO, LastAccessTime) == 8 && offsetof(FILE_BASIC_INFO, LastWriteTime) == 16 &&
                  offsetof(FILE_BASIC_INFO, FileAttributes) == 32,
              "basic information order");
static_assert(FileBasicInfo == 0 && MOVEFILE_REPLACE_EXISTING == 1, "information class and move flag");
static_assert(ERROR_NOT_SAME_DEVICE == 17 && ERROR_LOCK_VIOLATION == 33 && ERROR_INVALID_NAME == 123 &&
                  ERROR_STOPPED_ON_SYMLINK == 681,
              "error codes of moves, locks and links");
