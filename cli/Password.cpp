/*
 * Finds the run's password in one of three places, tried in this order: the environment variable
 * named by --password-env, the first line of the file named by --password-file, or, when a user is
 * given, a question at the terminal. A source that is named but cannot be read ends the process
 * through fail() with kUsage.
 */
#include "cli/Password.h"

#include "cli/CliFrontEnd.h"
#include "cli/ExitStatus.h"
#include "cli/Signals.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

std::string password(const Options& o) {
    if (!o.passwordEnv.empty()) {
        char* v = std::getenv(o.passwordEnv.c_str());
        if (!v) fail("the environment variable " + o.passwordEnv + " (--password-env) is not set", kUsage);
        // The copy has to come first, because the loop below zeroes the very bytes getenv
        // returned.
        std::string value = v;
        // Out of /proc/PID/environ too, which shows the environment the process started with.
        for (volatile char* p = v; *p; ++p) *p = '\0';
        ::unsetenv(o.passwordEnv.c_str());
        return value;
    }
    if (!o.passwordFile.empty()) {
        struct stat st {};
        // A folder is refused by name before the open, so its message says what is wrong.
        if (::stat(o.passwordFile.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            fail("the password file " + o.passwordFile + " is a folder", kUsage);
        std::ifstream f(o.passwordFile);
        if (!f) fail("cannot read the password file " + o.passwordFile, kUsage);
        std::string line;
        std::getline(f, line);
        // Only bad() counts as a failure here: an empty file leaves the line empty and gives an
        // empty password.
        if (f.bad()) fail("cannot read the password file " + o.passwordFile, kUsage);
        // A file saved with CRLF endings holds "secret\r", which becomes "secret".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    // With no user and no named source, the password is empty and nothing is asked.
    if (o.user.empty()) return {};
    std::string typed;
    if (readSecretFromTerminal("Password for " + o.user + ": ", &typed, g_signalPipe[0])) return typed;
    // The question ended unanswered; if a signal was counted, that signal is why.
    if (g_signals > 0) {
        std::fprintf(stderr, "dbgeneration-cli: interrupted\n");
        std::exit(kInterrupted);
    }
    fail("no password given: with -u, name it with --password-env VAR or --password-file FILE, or run on a "
         "terminal to be asked",
         kUsage);
}

}  // namespace cli
