// FolderTree.h: removing a folder tree, for the exported utilities and the working directory.
#pragma once

namespace ZipInterface {

enum class TreeRemoval {
    SparingReadOnly,   // a read-only file stays, and with it every folder above it
    Everything         // read-only files and folders lose that attribute and go too
};

// Deletes pszFolder with everything below it. Links met inside are removed as links and never
// entered; a link given as pszFolder itself is removed as a link. What cannot be removed is not
// reported: the folder may be gone already.
void RemoveTree(const char* pszFolder, TreeRemoval removal);

}  // namespace ZipInterface
