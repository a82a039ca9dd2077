#pragma once
// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT: counted for the run loop, which
// cancels and rolls back; a second one (or the first where nothing runs)
// ends the process at once.
#include <csignal>

namespace cli {

extern volatile std::sig_atomic_t g_signals, g_terms;
extern volatile std::sig_atomic_t g_inCommit;      // the commit is under way: the run loop decides
extern volatile std::sig_atomic_t g_exitOnSignal;  // nothing to roll back: a signal ends the process at once
extern int g_signalPipe[2];  // readable once a signal came, for a wait that must give up on it

// Before anything else: standard descriptors, no core dump, the handlers.
void prepareProcess();

}  // namespace cli
