/*
 * Handles the terminal and stderr side of a run: it answers replacement questions from `--replace`
 * or by asking on the controlling terminal, prints errors in the SCRIPT:LINE form, reports the
 * outcome, and maps that outcome to an exit status. `out_` serializes every write to stderr,
 * including the progress line's erasure. `runFinished` stores the outcome under `m_` and wakes
 * `waitFinished`. `setInterrupted` writes a byte to a non-blocking pipe, so a question blocked in
 * `poll` returns at once instead of waiting for a line.
 */
#include "cli/CliFrontEnd.h"

#include "cli/ExitStatus.h"
#include "db/Error.h"
#include "script/Text.h"
#include "words/Words.h"

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace cli {
namespace {

// Reads one line from the controlling terminal; echo off when secret. Gives
// up when `wake` becomes readable (an interrupt) or a signal interrupts it.
bool terminalLine(const std::string& prompt, bool secret, std::string* out, int wake = -1) {
    // The prompt goes to, and the answer comes from, the controlling terminal itself, not stdout
    // or stdin.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    (void)!::write(fd, prompt.data(), prompt.size());
    termios saved{};
    // When the terminal settings cannot be read, echo is left as it is and nothing is restored
    // afterwards.
    const bool haveTerm = ::tcgetattr(fd, &saved) == 0;
    if (secret && haveTerm) {
        // TCSAFLUSH also discards input typed before the prompt.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c;
    bool ok = false;
    for (;;) {
        // Without a wake descriptor only the first entry is polled (nfds 1).
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        // A poll error, such as one interrupted by a signal, or a readable wake pipe gives up with
        // `ok` false.
        if (::poll(fds, wake >= 0 ? 2 : 1, -1) < 0 || (fds[1].revents & POLLIN)) break;
        // One byte per read, so nothing past the newline is taken from the terminal.
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) break;  // end of input, or interrupted
        // Only a newline counts as an answer; end of input leaves the partial line in `*out` and
        // returns false.
        if (c == '\n') {
            ok = true;
            break;
        }
        line += c;
    }
    // The newline the user typed was not echoed, so one is written after restoring the settings.
    if (secret && haveTerm) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        (void)!::write(fd, "\n", 1);
    }
    ::close(fd);
    *out = line;
    return ok;
}

// The progress line on a terminal is overwritten by what is printed next.
void eraseLine() {
    // `static` makes isatty run only on the first call. "\r\033[K" returns the cursor to the
    // line's start and erases it, and nothing is written when stderr is not a terminal.
    static const bool terminal = ::isatty(STDERR_FILENO);
    if (terminal) std::fputs("\r\033[K", stderr);
}

}  // namespace

std::string scriptCause(const dbgen::Error& e) {
    if (e.number() == dbgen::err::NotText)
        return dbgen::cause(e) + "; if the script is saved in another encoding, name it with --encoding NAME (for example "
                           "--encoding windows-1252), or convert it to UTF-8";
    return dbgen::cause(e);
}

const char* const kStatementsHint =
    "dbgeneration-cli: hint: --statements reads statements that end with ';' and span lines, as dumps write them\n";

std::string dataSourceHint(const dbgen::Error& e) {
    // IM002 is the ODBC SQLSTATE for a data source name that was not found.
    if (e.sqlState() != "IM002") return {};
    return "dbgeneration-cli: hint: no data source of that name is defined; 'dbgeneration-cli data-sources' lists "
           "the defined ones (see \"Defining a data source\" in dbgeneration-cli(1))\n";
}

bool readSecretFromTerminal(const std::string& prompt, std::string* out, int wake) {
    // Stdin must be a terminal too, even though the line is read from /dev/tty.
    if (!::isatty(STDIN_FILENO)) return false;
    return terminalLine(prompt, true, out, wake);
}

CliFrontEnd::CliFrontEnd(std::string scriptName, Replace replace, bool quiet)
    : script_(std::move(scriptName)), replace_(replace), quiet_(quiet) {
    // Non-blocking, so `setInterrupted` never blocks on a full pipe. If the pipe fails, both ends
    // are -1 and a question then waits on the terminal alone.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

CliFrontEnd::~CliFrontEnd() {
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void CliFrontEnd::setInterrupted() {
    interrupted_ = true;
    // The byte is never read back, so the pipe stays readable and every later terminal wait also
    // ends at once.
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

dbgen::FrontEnd::Answer CliFrontEnd::askReplace(const ReplaceQuestion& q) {
    const std::string& table = q.table;
    // After an interrupt, every question is answered No without asking.
    if (interrupted_) return Answer::No;
    Replace choice = replace_;
    // Unset means asking when stdin is a terminal and No otherwise. Example: piped stdin with no
    // `--replace` chooses No, and the message later comes from `noTerminalToAsk`, because
    // `replace_` is still Unset.
    if (choice == Replace::Unset) choice = ::isatty(STDIN_FILENO) ? Replace::Ask : Replace::No;
    if (choice == Replace::Yes) {
        if (!quiet_) {
            std::lock_guard<std::mutex> lock(out_);
            eraseLine();
            // The one sentence of the question that is news when nobody is asked.
            const bool keeps = !q.undoable;
            std::fprintf(stderr, "%s: table %s exists: replacing it and its dimension tables (--replace yes)%s%s\n",
                         dbgen::printable(script_).c_str(), dbgen::printable(table).c_str(), keeps ? "." : "",
                         keeps ? dbgen::kNoUndoSentence : "");
        }
        return Answer::Yes;
    }
    if (choice == Replace::Ask) {
        // No lock while the terminal waits: an interrupt must be able to say so at once.
        asking_ = true;
        {
            std::lock_guard<std::mutex> lock(out_);
            eraseLine();
        }
        std::string answer;
        const auto asked = std::chrono::steady_clock::now();
        // Opening and closing /dev/tty only tests whether a controlling terminal exists.
        const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty >= 0) ::close(tty);
        // No prompt is shown when there is no terminal or the run is already interrupted.
        const bool ok =
            tty >= 0 && !interrupted_ &&
            terminalLine(dbgen::printable(dbgen::replacePrompt(table, q.undoable)) + " [y/N] ", false, &answer, wake_[0]);
        // Counted even when no prompt was shown, so the time spent waiting on the user can be
        // reported apart from the run's own time.
        waitedMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                         .count();
        asking_ = false;
        // An interrupt during the wait wins over any answer that was typed.
        if (interrupted_) return Answer::No;
        // Only an answer starting with y or Y means Yes; an empty line takes the default, N.
        if (ok && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) return Answer::Yes;
        // With a terminal, a No answer prints nothing here.
        if (tty < 0) {
            std::lock_guard<std::mutex> lock(out_);
            noTerminalToAsk(table, " (--replace ask)");
        }
        return Answer::No;
    }
    std::lock_guard<std::mutex> lock(out_);
    eraseLine();
    // The remaining choice is No: an explicit `--replace no` has its own message, and Unset with a
    // non-terminal stdin gets the no-terminal one.
    if (replace_ == Replace::No)
        std::fprintf(stderr, "%s: error: table %s already exists; not replaced (--replace no), so the run was rolled "
                             "back (error %d)\n", at().c_str(), dbgen::printable(table).c_str(), dbgen::err::Cancelled);
    else
        noTerminalToAsk(table, "");
    return Answer::No;
}

void CliFrontEnd::noTerminalToAsk(const std::string& table, const char* option) {
    std::fprintf(stderr, "%s: error: table %s already exists and there is no terminal to ask whether to replace "
                         "it%s; the run was rolled back. Decide with --replace yes or --replace no (error %d)\n",
                 at().c_str(), dbgen::printable(table).c_str(), option, dbgen::err::Cancelled);
}

// SCRIPT:LINE, as every error names its place; a No stops the run as a cancel.
std::string CliFrontEnd::at() const {
    std::string place = dbgen::printable(script_);
    // `currentLine` may be empty, and then the place is the script name alone.
    if (currentLine) place += ":" + std::to_string(currentLine());
    return place;
}

// SCRIPT:LINE: error: cause (error N), then the statement as the window shows it.
void CliFrontEnd::printLineError(const dbgen::Error& e, Severity severity) {
    const std::string number = " (error " + std::to_string(e.number()) + ")";
    // An error without a script line, such as a connection failure, is reported as the program's
    // own error, with the data-source hint.
    if (e.line() == 0) {
        std::fprintf(stderr, "dbgeneration-cli: error: %s%s\n%s", dbgen::printable(dbgen::describe(e)).c_str(),
                     number.c_str(), dataSourceHint(e).c_str());
        return;
    }
    std::fprintf(stderr, "%s:%llu: %s: %s%s\n", dbgen::printable(script_).c_str(),
                 static_cast<unsigned long long>(e.line()), severity == Severity::Error ? "error" : "warning",
                 dbgen::printable(scriptCause(e)).c_str(), number.c_str());
    if (!e.statement().empty()) std::fprintf(stderr, "    %s\n", dbgen::printable(e.statement()).c_str());
    // For LineGoesOn, the `--statements` hint is added after the statement.
    if (e.why() == dbgen::Why::LineGoesOn) std::fputs(kStatementsHint, stderr);
}

void CliFrontEnd::printCleanUpError(const dbgen::Error& e, bool mayKeepPart) {
    const std::string number = " (error " + std::to_string(e.number()) + ")";
    // Whether the database may keep part of the run decides between an error and a warning.
    if (mayKeepPart)
        std::fprintf(stderr, "dbgeneration-cli: error: the clean-up failed, so the database may hold part of the "
                             "run: %s%s\n", dbgen::printable(dbgen::describe(e)).c_str(), number.c_str());
    else
        std::fprintf(stderr, "dbgeneration-cli: warning: a step of the clean-up failed, but nothing of the run is "
                             "committed: the database discards a transaction that was not committed once its "
                             "connection is gone: %s%s\n", dbgen::printable(dbgen::describe(e)).c_str(), number.c_str());
}

void CliFrontEnd::replacementFailed(const dbgen::Error& e) {
    std::lock_guard<std::mutex> lock(out_);
    eraseLine();
    // A failed replacement is reported at its line as a warning, not as an error.
    printLineError(e, Severity::Warning);
}

void CliFrontEnd::abortRollbackFailed(const dbgen::Error& e, bool mayKeepPart) {
    std::lock_guard<std::mutex> lock(out_);
    eraseLine();
    printCleanUpError(e, mayKeepPart);
}

// The outcome's words: why the run ended, what the database kept by itself,
// how the commit went where that is news, and what the clean-up left.
void CliFrontEnd::runFinished(const dbgen::RunOutcome& o) {
    using Result = dbgen::RunOutcome::Result;
    {
        // All messages are printed before `finished_` is set, so a waiter that sees the run
        // finished has its report already on stderr.
        std::lock_guard<std::mutex> lock(out_);
        eraseLine();
        const std::string script = dbgen::printable(script_);
        if (o.failure) printLineError(*o.failure, Severity::Error);
        // A commit error is printed as an error only when the outcome is unknown; with a committed
        // outcome it appears below as a note.
        if (o.result == Result::Unknown && o.commitError)
            std::fprintf(stderr, "dbgeneration-cli: error: %s (error %d)\n",
                         dbgen::printable(dbgen::describe(*o.commitError)).c_str(), o.commitError->number());
        if (o.kept.any())
            std::fprintf(stderr, "%s: warning: %s\n", script.c_str(),
                         dbgen::printable(dbgen::keptChangesText(o.kept, o.result == Result::Unknown)).c_str());
        if (o.result == Result::Committed && o.commitError)
            std::fprintf(stderr, "dbgeneration-cli: %s\n",
                         o.connectionLost ? "The connection to the database was lost during the commit; a new "
                                            "connection found the run committed."
                                          : dbgen::printable("The commit reported an error, yet the database, asked "
                                                             "afterwards, holds the run committed: " +
                                                             dbgen::describe(*o.commitError))
                                                .c_str());
        if (o.result == Result::Unknown)
            std::fprintf(stderr, "dbgeneration-cli: %s\n",
                         dbgen::printable(dbgen::commitUnknownMessage(o.outcomeQuery, o.connectionLost, o.clusterNode).prompt).c_str());
        // `keepsTableChanges` decides whether each clean-up error may have left part of the run.
        for (const dbgen::Error& c : o.cleanUpErrors) printCleanUpError(c, o.keepsTableChanges);
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        outcome_ = o;
        finished_ = true;
    }
    // Notified after `m_` is released, so woken waiters do not block on it.
    cv_.notify_all();
}

dbgen::RunOutcome CliFrontEnd::outcome() const {
    std::lock_guard<std::mutex> lock(m_);
    return outcome_;
}

int exitStatus(const dbgen::RunOutcome& o, bool interrupted) {
    using Result = dbgen::RunOutcome::Result;
    // The order sets precedence: unknown 5, clean-up failure 4, committed or trial 0, interrupted
    // 130, failure 1, stopped 3. An interrupted run that also failed exits 130, and a run that
    // committed despite a signal exits 0.
    if (o.result == Result::Unknown) return kCommitUnknown;
    if (o.cleanUpMayKeepPart()) return kCleanupFailed;
    if (o.result == Result::Committed || o.result == Result::TrialRan) return kCommitted;
    if (interrupted) return kInterrupted;
    if (o.failure) return kFailed;
    if (o.result == Result::StoppedAtQuestion) return kStopped;
    return kFailed;
}

bool CliFrontEnd::waitFinished(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_);
    // False on timeout; true at once if `runFinished` has already run.
    return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return finished_; });
}

}  // namespace cli
