// Interrupt.h: Ctrl+C (SIGINT) or SIGTERM asks the work to stop; the observer then answers Cancel
// at its next callback, so that the library can leave every file whole.
#pragma once

// Installs the handlers. A second signal ends the program at once, as without them.
void CatchInterrupts();
// True once a signal asked the work to stop.
bool Interrupted();
