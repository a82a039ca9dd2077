#pragma once
// A program of the project run as a process, as a user's shell would: in a
// session of its own, with no terminal unless asked, its output collected.
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testenv {

struct ProcessResult {
    int code = -1;
    std::string out, err;
    std::string tty;      // what it wrote to its terminal
    std::string cmdline;  // /proc/PID/cmdline while it ran
    std::string environ;  // /proc/PID/environ, as last read while it ran
    std::string stdFds;   // what descriptors 0, 1 and 2 pointed at while it ran
    // The process is not dumpable: only root may read its environ and fd
    // links; an ordinary user proves those facts in NotDumpableSeenFromInside.
    bool procHidden = false;
    long msAfterSignal = -1;
    long ms = 0;  // from the start to its exit
    bool coreDumped = false;
};

// How the process is started and what is done to it meanwhile.
struct ProcessHow {
    std::chrono::milliseconds signalAfter{0};  // first signal, this long after the start
    int signal = SIGINT;
    std::string signalWhenTtyShows;  // or once its terminal shows this
    int signals = 1;                 // more than one: the next ones 100 ms apart
    bool terminal = false;           // a pseudo-terminal as its controlling terminal and stdin
    bool closeStdin = false, closeStderr = false;
    bool stderrReaderGone = false;  // stderr a pipe nobody reads any more (`2>&1 | head -0`)
    std::string stdoutPath;         // stdout opened on this file ("closed": closed)
    // Called every 20 ms with the time since the start, stderr so far and the
    // process id, to send signals or act on the servers.
    std::function<void(long, const std::string&, pid_t)> tick;
    std::chrono::milliseconds killAfter{0};  // SIGKILL after this long; 0: never
};

// Runs program with args until it exits.
ProcessResult runProcess(const char* program, const std::vector<std::string>& args, const ProcessHow& how = {});
// The same, watched on a thread of its own while the test goes on; the
// future's destructor waits for the exit.
std::future<ProcessResult> startProcess(const char* program, std::vector<std::string> args, ProcessHow how = {});

}  // namespace testenv
