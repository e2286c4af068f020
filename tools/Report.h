// Report.h: how a command ends: its summary or its error line, and the exit status.
#pragma once

#include <FolderPack.h>

#include <string>

#include "Messages.h"
#include "ToolObserver.h"

namespace Exit {
const int Done = 0;      // everything done
const int Failed = 1;    // a failure, or a cancel
const int Usage = 2;     // the command line was wrong
const int LeftOut = 3;   // done, but something was left out (each named in a warning)
}  // namespace Exit

// The error line after a call failed or was cancelled; for a damaged archive it names the entry
// the library found damaged (Failure::strEntryName). pack is not used any more.
void ReportFailure(ZipInterface::CFolderPack& pack, Operation operation, const CToolObserver& observer,
                   const std::string& strArchive);
// The summary (unless bQuiet), with what was left out, and the exit status of a success.
int Finish(const CToolObserver& observer, bool bQuiet, const std::string& strSummary);
