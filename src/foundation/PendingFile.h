// PendingFile.h: files that must never be half there: written under a temporary name beside their
// target, and named as the target in one step only when complete.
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

// A file written under a temporary name ("~fp", 16 hex digits, ".tmp") in its target's folder.
// Commit() gives it the target's name, replacing a file there; destroyed or discarded before
// that, it removes what it wrote, and the target stays as it was. A killed process can leave
// only such a temporary file behind, never a part of a file under the target's name.
class CPendingFile {
public:
    CPendingFile();
    ~CPendingFile();
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;

    // Creates the temporary file for strTarget, a path below the folder hRoot is open on (the
    // handle must stay open until Commit or Discard), with uFlags' access and share fields.
    // False, with the system's last error, when no temporary file could be made.
    bool Open(HANDLE hRoot, const std::string& strTarget, uint32_t uFlags);
    // The open temporary file.
    CBaseFile& File() { return m_file; }
    // Closes the file and gives it the target's name. False, with the system's last error, when
    // the replace is refused; the temporary file is removed then.
    bool Commit();
    // Closes and removes the temporary file; nothing when there is none.
    void Discard();

private:
    HANDLE m_hRoot;
    std::string m_strTarget;
    std::string m_strTemporary;   // empty while there is no temporary file
    CBaseFile m_file;
};
