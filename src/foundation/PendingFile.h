// PendingFile.h: files that must never be half there: written in full before they take their
// target's name in one step.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/BaseFile.h"

// Owns a handle to an open folder, the root that the *Beneath calls resolve below.
class CFolderHandle {
public:
    CFolderHandle() : m_hFolder(INVALID_HANDLE_VALUE) {}
    ~CFolderHandle() { Close(); }
    CFolderHandle(const CFolderHandle&) = delete;
    CFolderHandle& operator=(const CFolderHandle&) = delete;

    // False, with the system's last error, when strFolder is not an existing folder.
    bool Open(const std::string& strFolder);
    void Close();
    HANDLE Get() const { return m_hFolder; }

private:
    HANDLE m_hFolder;
};

// A file that takes its target's name only when complete: a pending file of the platform's (see
// CreatePendingFileBeneathA), which on Linux has no name at all until then and elsewhere a
// temporary one ("~fp", the process and a counter, ".tmp") in the target's folder. Commit() gives it the
// target's name, replacing a file there; destroyed or discarded before that, it removes what it
// wrote, and the target stays as it was. A killed process can leave at most such a temporary
// file behind, never a part of a file under the target's name.
class CPendingFile {
public:
    CPendingFile() = default;
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;

    // Creates the pending file for strTarget, a path below the folder hRoot is open on (the
    // handle must stay open until Commit or Discard). uFlags must ask for write access alone
    // (BF_ACCESS_WRITE, else ERROR_INVALID_PARAMETER); whatever its share field says, the file is
    // shared with no one. False, with the system's last error, when no file could be made.
    bool Open(HANDLE hRoot, const std::string& strTarget, uint32_t uFlags);
    // The open pending file; its path is the target's.
    CBaseFile& File() { return m_file; }
    // Closes the file and gives it the target's name. False, with the system's last error, when
    // the replace is refused; the file is removed then.
    bool Commit() { return m_file.CommitPending(); }
    // Closes and removes the file; nothing when there is none.
    void Discard() { m_file.Close(); }

private:
    CBaseFile m_file;   // removes an uncommitted file when destroyed, and never throws
};
