/*
 * Runs a program in its own session with stdin, stdout and stderr wired as ProcessHow asks, then
 * loops every 20 ms until waitpid reaps it. Each pass reads the stdout and stderr pipes and the
 * pty master, samples /proc for cmdline, descriptors and environ, sends the configured signals and
 * calls tick. After the exit it drains any remaining output without blocking, closes every
 * descriptor and fills in timings, exit code and core flag. startProcess runs the same loop on its
 * own thread.
 */
#include "support/Process.h"

#include "support/Spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

ProcessResult runProcess(const char* program, const std::vector<std::string>& args, const ProcessHow& how) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    int master = -1, slaveHeld = -1;
    std::string slave;
    if (how.terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
        slave = ptsname(master);
        // Held open here too, so the terminal never hangs up while the child starts or ends.
        slaveHeld = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // closeStdin takes precedence over terminal; without either option stdin is /dev/null.
    if (how.closeStdin) posix_spawn_file_actions_addclose(&fa, 0);
    else if (how.terminal) posix_spawn_file_actions_addopen(&fa, 0, slave.c_str(), O_RDWR, 0);  // becomes its terminal
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (how.stdoutPath.empty()) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else if (how.stdoutPath == "closed") posix_spawn_file_actions_addclose(&fa, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, how.stdoutPath.c_str(), O_WRONLY, 0);
    if (how.closeStderr) posix_spawn_file_actions_addclose(&fa, 2);
    else posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The child drops the read ends, so that when the parent closes them as well, writes in the
    // child meet a pipe that no one reads.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    if (master >= 0) posix_spawn_file_actions_addclose(&fa, master);
    const pid_t pid = spawnInOwnSession(program, args, &fa);
    // The parent drops the write ends, so a read returns 0 once the child's copies are closed.
    close(out[1]);
    close(err[1]);
    // poll skips a negative fd, so a closed read end is simply ignored. stderrReaderGone closes
    // both read ends, and a stdout sent to a file or closed leaves the out pipe unused.
    if (how.stderrReaderGone || !how.stdoutPath.empty()) close(out[0]), out[0] = -1;
    if (how.stderrReaderGone || how.closeStderr) close(err[0]), err[0] = -1;
    ProcessResult r;
    const auto start = Clock::now();
    Clock::time_point signalled{};
    int sent = 0;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {master, POLLIN, 0}};
    int status = 0;
    bool exited = false;
    while (!exited) {
        const auto now = Clock::now();
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        // SIGKILL is sent again on every pass after killAfter until the process is reaped.
        if (how.killAfter > 0ms && now - start > how.killAfter) kill(pid, SIGKILL);
        if (how.tick) how.tick(ms, r.err, pid);
        // Read again on each pass until it is non-empty.
        if (r.cmdline.empty()) {
            std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
            r.cmdline.assign(std::istreambuf_iterator<char>(f), {});
        }
        // Sampled once, 300 ms after the start. target is zeroed and readlink gets one byte less
        // than its size, so the string stays terminated. The three entries are joined by single
        // spaces, with "closed" for any that cannot be read.
        if (Clock::now() - start > 300ms && r.stdFds.empty()) {  // after its start-up
            for (int fd = 0; fd <= 2; ++fd) {
                char target[256] = {};
                const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
                const bool read = readlink(link.c_str(), target, sizeof target - 1) > 0;
                if (!read && errno == EACCES) r.procHidden = true;
                r.stdFds += (read ? target : "closed");
                r.stdFds += fd < 2 ? " " : "";
            }
        }
        // Read again on every pass, but only a non-empty read replaces the stored value, so the
        // last contents seen before the exit are kept.
        if (!r.procHidden) {
            const std::string path = "/proc/" + std::to_string(pid) + "/environ";
            if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) r.procHidden = true;
            std::ifstream f(path, std::ios::binary);
            std::string e(std::istreambuf_iterator<char>(f), {});
            if (!e.empty()) r.environ = e;
        }
        // The first signal goes out once signalAfter has passed or the tty output contains the
        // text. Later signals go out while sent < signals, spaced 100 ms times sent from the first
        // one: with signals = 3 they come at T, T+100 ms and T+200 ms.
        const bool due = sent == 0 ? (how.signalAfter > 0ms && Clock::now() - start >= how.signalAfter) ||
                                         (!how.signalWhenTtyShows.empty() &&
                                          r.tty.find(how.signalWhenTtyShows) != std::string::npos)
                                   : sent < how.signals && Clock::now() - signalled >= 100ms * sent;
        if (due) {
            kill(pid, how.signal);
            if (sent == 0) signalled = Clock::now();
            ++sent;
        }
        // The 20 ms timeout sets the pace of the whole loop, including tick.
        if (poll(fds, 3, 20) < 0) break;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                // The master stays open until the end; setting fd to -1 stops poll from watching
                // it.
                if (p.fd != master) close(p.fd);
                p.fd = -1;
            } else {
                (&p == &fds[0] ? r.out : &p == &fds[1] ? r.err : r.tty).append(buf, static_cast<std::size_t>(n));
            }
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    for (pollfd& p : fds)  // what is left after the exit
        if (p.fd >= 0) {
            char buf[4096];
            // O_NONBLOCK makes the drain stop at an empty pipe, even if something else still holds
            // its write end.
            for (ssize_t n; fcntl(p.fd, F_SETFL, O_NONBLOCK) == 0 && (n = read(p.fd, buf, sizeof buf)) > 0;)
                (&p == &fds[0] ? r.out : &p == &fds[1] ? r.err : r.tty).append(buf, static_cast<std::size_t>(n));
            close(p.fd);
        }
    if (master >= 0) close(master);
    if (slaveHeld >= 0) close(slaveHeld);
    if (sent)
        r.msAfterSignal = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count());
    r.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    // A death by signal is reported as a shell would: SIGKILL (9) gives 137.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

std::future<ProcessResult> startProcess(const char* program, std::vector<std::string> args, ProcessHow how) {
    // args and how are moved into the thread, but program is copied as a pointer, so the string it
    // points to must outlive the run.
    return std::async(std::launch::async, [program, args = std::move(args), how = std::move(how)] {
        return runProcess(program, args, how);
    });
}

}  // namespace testenv
