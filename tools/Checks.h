// Checks.h: the paths of a command looked at before the work starts, so that the common mistakes
// get a plain message (and an unzip of a bad archive leaves no folders). zip needs none: the
// library tells its observer what is wrong with a source or an archive's path.
#pragma once

#include <string>
#include <vector>

// Each prints the error line and returns false when the path will not do.
bool CheckArchiveToRead(const std::string& strArchive);
// Makes the missing folders above the destination, top down, into vecMade; the library makes the
// last level itself, and only once the archive has opened. False, with nothing left made, when a
// level cannot be made or the destination is no folder.
bool MakeDestParents(const std::string& strDest, std::vector<std::string>& vecMade);
// Removes the folders MakeDestParents made, those still empty: a call that failed leaves no
// folder it made behind.
void RemoveMadeParents(const std::vector<std::string>& vecMade);
