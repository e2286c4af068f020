// Report.h: how a command ends: its summary or its error line, and the exit status.
#pragma once

#include <FolderPack.h>

#include <cstddef>
#include <string>

#include "Messages.h"
#include "ToolObserver.h"

namespace Exit {
const int Done = 0;      // everything done
const int Failed = 1;    // a failure, or a cancel
const int Usage = 2;     // the command line was wrong
const int LeftOut = 3;   // done, but something was left out or a pattern matched nothing (each
                         // named in a warning)
}  // namespace Exit

// The error line after a call failed or was cancelled; for a damaged archive it names the entry
// the library found damaged (Failure::strEntryName).
void ReportFailure(Operation operation, const CToolObserver& observer, const std::string& strArchive);
// A warning for each entry pattern that matched no entry, after what stdout holds; their count.
size_t WarnUnmatched(const CToolObserver& observer);
// The warnings of WarnUnmatched, the summary (unless bQuiet) with what was left out, and the exit
// status of a success.
int Finish(const CToolObserver& observer, bool bQuiet, const std::string& strSummary);
