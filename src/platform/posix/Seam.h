// Seam.h: lets tests count calls to the layer and make a chosen call fail. Idle unless a test arms it.
#pragma once

#include "platform/Win32.h"

enum class SeamCall {
    CreateFileA, ReadFile, WriteFile, SetFilePointer, GetFileSize, CloseHandle, GetFileTime,
    SetFileTime, FindFirstFileA, FindNextFileA, CreateDirectoryA, RemoveDirectoryA, CopyFileA,
    DeleteFileA, GetFileAttributesA, SetFileAttributesA, GetTempPathA, GetModuleFileNameA,
    GetTempFileNameA, CoInitialize, CoUninitialize, CoCreateGuid,
    FindClose, GetFileInformationByHandle, GetFinalPathNameByHandleA, CreatePrivateDirectoryA,
    FileTimeToLocalFileTime, LocalFileTimeToFileTime, FileTimeToSystemTime, SystemTimeToFileTime,
    Mktime64, Localtime64, Sleep, MoveFileExA, SetFileInformationByHandle, CreateFileBeneathA,
    CreateDirectoryBeneathA, MoveFileBeneathA, DeleteFileBeneathA, GetFileAttributesBeneathA,
    SetFileAttributesBeneathA, CreatePendingFileBeneathA, CommitPendingFileA, DiscardPendingFileA,
    CreateFileBeneathFollowingA, FindFirstFileBeneathA, GetUnixModeByHandle, SetExecutePermissionsByHandle, Count
};

// Number of calls made to the function since the last SeamReset.
unsigned SeamCallCount(SeamCall call);
// From the (nAllowed + 1)-th call on, the function fails with dwError (for CoCreateGuid and
// CoInitialize, returns E_FAIL; _mktime64 returns -1, _localtime64 null; an armed CoUninitialize
// does nothing and an armed Sleep returns at once; an armed CommitPendingFileA discards its file
// and an armed DiscardPendingFileA still closes and removes it, both then reporting the failure)
// until SeamReset.
void SeamFailAfter(SeamCall call, unsigned nAllowed, DWORD dwError);
// Clears every count and every armed failure, lets the beneath calls use openat2 and the pending
// files O_TMPFILE again, and forgets which folders were swept of leftover pending names (a test's
// new folder may reuse the inode of one swept before).
void SeamReset();
// While forced, the beneath calls walk the folder levels one by one, as they do on a kernel
// without openat2 (or where a filter refuses it).
void SeamForceLevelWalk(bool bForce);
// While forced, pending files are named temporaries, as on a file system without O_TMPFILE.
void SeamForceNamedPendingFiles(bool bForce);

// For the layer itself: counts the call and tells whether it must fail now (the error is set);
// whether the beneath calls must walk, and whether pending files must be named.
bool SeamEnter(SeamCall call);
bool SeamLevelWalkForced();
bool SeamNamedPendingFilesForced();
