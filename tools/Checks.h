// Checks.h: the paths of a command looked at before the work starts, so that the common mistakes
// get a plain message (and an unzip of a missing archive makes no folders). zip needs none: the
// library tells its observer what is wrong with a source or an archive's path.
#pragma once

#include <string>

// Each prints the error line and returns false when the path will not do.
bool CheckArchiveToRead(const std::string& strArchive);
// Makes the destination with its missing parents; the library would make only the last level.
bool MakeDestFolder(const std::string& strDest);
