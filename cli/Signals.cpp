#include "cli/Signals.h"

#include "cli/ExitStatus.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/prctl.h>
#include <unistd.h>

namespace cli {

volatile std::sig_atomic_t g_signals = 0, g_terms = 0;
volatile std::sig_atomic_t g_inCommit = 0;
volatile std::sig_atomic_t g_exitOnSignal = 0;
int g_signalPipe[2] = {-1, -1};

namespace {

// A second signal (or the first where nothing runs) ends the process at once:
// the server ends the run's session, rolling it back, once it notices.
extern "C" void onSignal(int sig) {
    g_signals = g_signals + 1;
    if (sig == SIGTERM) g_terms = g_terms + 1;
    if (g_signalPipe[1] >= 0) (void)!::write(g_signalPipe[1], "s", 1);
    if (g_exitOnSignal || (g_signals >= 2 && !g_inCommit)) {
        static const char again[] = "\ndbgeneration-cli: interrupted again: exiting now; the server ends the run's "
                                    "session when it notices the lost connection\n";
        static const char once[] = "\ndbgeneration-cli: interrupted\n";
        if (g_exitOnSignal) (void)!::write(STDERR_FILENO, once, sizeof once - 1);
        else (void)!::write(STDERR_FILENO, again, sizeof again - 1);
        ::_exit(130);
    }
}

}  // namespace

// Before anything else: descriptors 0 to 2 that are closed would be taken
// by the first files and sockets opened, and the run's text written into them.
void prepareProcess() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            ::_exit(kFailed);
    // No core dump and no other user's debugger: the process holds a password.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::signal(SIGPIPE, SIG_IGN);  // a closed reader becomes a write error
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signalPipe[0] = g_signalPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a terminal question gives up. HUP and QUIT stop a run like INT.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

}  // namespace cli
