#pragma once
// tarvento-server --gui: the same server behind its desktop window. Qt is initialised only
// here, so the headless program needs no display and loads nothing of the desktop.

#include <signal.h>

namespace tarvento::app {

// Runs the window until it is closed, or until one of `stopSignals` (already blocked in every
// thread by the caller) arrives, which closes it. Returns the exit status: 0, or 1 when there is
// no display to open the window on.
int runWindow(int& argc, char** argv, const sigset_t& stopSignals);

}  // namespace tarvento::app
