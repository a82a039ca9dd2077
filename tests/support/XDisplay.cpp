/*
 * Runs a private Xvfb server as a child process and points DISPLAY at it. start checks that the
 * tools are installed, forks the server and reads its display number from a pipe. stop terminates
 * and reaps it. The shared server pid tells stop whether there is anything to end.
 */
#include "support/XDisplay.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xdisplay {
namespace {
pid_t g_server = -1;

bool onPath(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
}  // namespace

bool start(std::string* error) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!onPath(tool)) {
            *error = std::string(tool) + " is not installed (./scripts/install-deps test installs it)";
            return false;
        }
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "pipe failed";
        return false;
    }
    g_server = fork();
    if (g_server == 0) {
        // Xvfb gets SIGTERM if the test process dies without calling stop.
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb did not start";
        stop();
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void stop() {
    if (g_server > 0) {
        kill(g_server, SIGTERM);
        // Reaping the child keeps it from lingering as a zombie.
        waitpid(g_server, nullptr, 0);
        g_server = -1;
    }
}

bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

}  // namespace xdisplay
