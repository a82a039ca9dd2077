/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call to the window's quitBySignal through a non-blocking
 * pipe. The handler only writes one byte, and a socket notifier on the read end wakes the event
 * loop, which drains the pipe.
 */
#include "app/QuitSignals.h"

#include "app/frmDBGeneration.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
    // errno is saved so the interrupted code sees its own value after the write.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void catchQuitSignals() {
    // Once the pipe exists, a second call does nothing. If pipe2 fails, no handler is installed
    // and quitOnSignals connects nothing.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

void quitOnSignals(frmDBGeneration& window) {
    catchQuitSignals();
    if (g_pipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        window.quitBySignal();
    });
}
