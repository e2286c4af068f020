// Seam.h: lets tests count the platform calls the library makes and make a chosen call fail. Both
// layers have it: posix/ counts its own functions, and on Windows the test builds' objects reach
// every system call through counting wrappers (win32/seam/); the shipped DLL has none. Idle unless a
// test arms it.
#pragma once

#include "platform/Win32.h"

// One id per call, whatever its form: on Windows CreateFileW counts as CreateFileA, SetFilePointerEx
// as SetFilePointer, GetFileSizeEx as GetFileSize and GetFileInformationByHandleEx as
// GetFileInformationByHandle. The last few ids are calls that only the Windows side makes.
enum class SeamCall {
    CreateFileA, ReadFile, WriteFile, SetFilePointer, GetFileSize, CloseHandle, GetFileTime,
    SetFileTime, FindFirstFileA, FindNextFileA, CreateDirectoryA, RemoveDirectoryA, CopyFileA,
    DeleteFileA, GetFileAttributesA, SetFileAttributesA, GetTempPathA, GetModuleFileNameA,
    GetTempFileNameA, CoInitialize, CoUninitialize, CoCreateGuid,
    FindClose, GetFileInformationByHandle, GetFinalPathNameByHandleA, CreatePrivateDirectoryA,
    FileTimeToLocalFileTime, LocalFileTimeToFileTime, FileTimeToSystemTime, SystemTimeToFileTime,
    Mktime64, Localtime64, Sleep, MoveFileExA, SetFileInformationByHandle, CreateFileBeneathA,
    CreateDirectoryBeneathA, MoveFileBeneathA, DeleteFileBeneathA, RemoveDirectoryBeneathA,
    GetFileAttributesBeneathA, SetFileAttributesBeneathA, CreatePendingFileBeneathA, CommitPendingFileA,
    DiscardPendingFileA, CreateFileBeneathFollowingA, FindFirstFileBeneathA, GetUnixModeByHandle,
    SetExecutePermissionsByHandle, SetEndOfFile, GetFileType, DeviceIoControl, MultiByteToWideChar,
    WideCharToMultiByte, Count
};

// Number of calls made to the function since the last SeamReset.
unsigned SeamCallCount(SeamCall call);
// From the (nAllowed + 1)-th call on, the function fails with dwError (for CoCreateGuid and
// CoInitialize, returns E_FAIL; _mktime64 returns -1, _localtime64 null; an armed CoUninitialize
// does nothing and an armed Sleep returns at once; an armed CloseHandle or FindClose keeps its
// handle open; an armed CommitPendingFileA discards its file and an armed DiscardPendingFileA
// still closes and removes it, both then reporting the failure) until SeamReset.
void SeamFailAfter(SeamCall call, unsigned nAllowed, DWORD dwError);
// Clears every count and every armed failure and what the layer keeps for the seam: on POSIX the
// beneath calls may use openat2 and the pending files O_TMPFILE again, and the folders swept of
// leftover pending names are forgotten (a test's new folder may reuse the inode of one swept before).
void SeamReset();
// While forced, the beneath calls walk the folder levels one by one, as they do on a kernel
// without openat2 (or where a filter refuses it). Windows always walks: there it does nothing.
void SeamForceLevelWalk(bool bForce);
// While dwMaxBytes is not 0, a read of a file delivers at most that many bytes, as some file systems
// (FUSE without the page cache) give less than asked before the end. SeamReset clears it.
void SeamCapReads(DWORD dwMaxBytes);
// For the layers' ReadFile: how much of dwToRead one read may deliver now.
DWORD SeamCappedRead(DWORD dwToRead);
// While forced, pending files are named temporaries, as on a file system without O_TMPFILE.
// Windows' are always named: there it does nothing.
void SeamForceNamedPendingFiles(bool bForce);

// For the layers: counts the call and tells whether it must fail now (the last error is set then).
// The shipped Windows DLL counts nothing: there it is the constant false, and no symbol at all.
#if defined(_WIN32) && !defined(FOLDERPACK_SEAM)
#  define SeamEnter(call) (static_cast<void>(call), false)
#else
bool SeamEnter(SeamCall call);
#endif
// For SeamReset: forgets what the layer keeps for the seam's sake (each layer has its own).
void SeamResetLayer();
