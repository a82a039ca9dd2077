// dbgeneration-cli: the generation run without a window, for servers,
// pipelines and scheduled jobs.
#include "cli/CliFrontEnd.h"
#include "datasources/DataSources.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/SqliteSettings.h"
#include "generation/DryRun.h"
#include "generation/FailureMessages.h"
#include "generation/Generation.h"
#include "generation/ScriptReader.h"
#include "generation/Text.h"

#include "generation/TableChanges.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef DBGEN_VERSION
#define DBGEN_VERSION "0"
#endif

namespace {

constexpr int kCommitted = 0, kFailed = 1, kUsage = 2, kStopped = 3, kCleanupFailed = 4, kInterrupted = 130;
constexpr int kCommitUnknown = 5;
constexpr double kInterruptWait = 5;  // seconds a stopped run may take to roll back

const char* const kHelp = R"(Usage:
  dbgeneration-cli run SCRIPT -d DATA_SOURCE [options]
  dbgeneration-cli check SCRIPT -d DATA_SOURCE [options]
  dbgeneration-cli data-sources
  dbgeneration-cli --help | --version

Runs a star-schema script against an ODBC data source in one transaction:
every statement line, the table directives (-- $CRW NAME, -- $RDW NAME) with
their replacement rule, and nothing committed unless the whole script ran.

Commands:
  run           run the script and commit it
  check         dry run: read the script, report its lines by kind and, for
                each table directive, whether the table exists now and which
                tables a replacement would drop; changes nothing
  data-sources  list the system ODBC data sources

Options:
  -d, --data-source TEXT   a data source name, or a connection string when
                           TEXT contains '='
  -u, --user USER          user ID
      --password-env VAR   read the password from environment variable VAR
      --password-file FILE read the password from the first line of FILE
                           (without either, a terminal asks for it when -u is
                           given; the password is never an option value)
      --replace ask|yes|no answer to "Table ... already exists. Do you want to
                           replace it?"; default: ask on a terminal, else stop
      --encoding NAME      the encoding of a script without a byte-order mark,
                           any name iconv knows (windows-1252, latin1,
                           shift_jis, ...); default UTF-8. A byte-order mark
                           (UTF-8, UTF-16, UTF-32) decides over it
      --progress auto|bar|lines|none
                           progress on stderr: an updating line on a terminal
                           (bar), a line every few seconds for logs (lines)
  -q, --quiet              no progress and no summary
  -h, --help               this text
  -V, --version            the version

Exit status:
  0    the script ran and was committed
  1    the run failed and was rolled back (or could not start)
  2    wrong usage
  3    stopped at a replacement question (--replace no, or no terminal to
       ask); rolled back
  4    the rollback or clean-up itself failed on a database that commits
       table changes by itself: the database may hold part of the run
  5    the outcome of the commit is unknown: the commit failed or its
       connection was lost, and the database could not tell, or a second
       Ctrl-C (or SIGTERM after 5 s) left
       while it ran; the database commits the whole run or none of it, and
       the message says how to find out which
  130  interrupted (Ctrl-C, SIGTERM, SIGHUP or SIGQUIT); the running
       statement was cancelled and the run rolled back. A database that does
       not answer within 5 s, or a second signal, ends the command at once:
       the server ends the run's session when it notices the lost connection.
       Once the commit is under way it cannot be stopped: the program says so
       and waits for its outcome

Errors name the script line: SCRIPT:LINE: error: MESSAGE (error NUMBER).
)";

volatile std::sig_atomic_t g_signals = 0, g_terms = 0;
volatile std::sig_atomic_t g_inCommit = 0;      // the commit is under way: the run loop decides
volatile std::sig_atomic_t g_exitOnSignal = 0;  // nothing to roll back: a signal ends the process at once
int g_signalPipe[2] = {-1, -1};  // readable once a signal came, for a wait that must give up on it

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

// Output that did not reach its reader is a failure of the command.
int finishOutput(int code) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dbgeneration-cli: error: cannot write the output: %s\n", std::strerror(errno));
        return kFailed;
    }
    return code;
}

struct Options {
    std::string command, script, source, user, passwordEnv, passwordFile;
    std::string encoding;  // empty: UTF-8
    cli::Replace replace = cli::Replace::Unset;
    std::string progress = "auto";
    bool quiet = false;
};

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "dbgeneration-cli: %s\nTry 'dbgeneration-cli --help'.\n", dbgen::printable(message).c_str());
    std::exit(kUsage);
}

// A connection string with a PWD or PASSWORD key.
bool holdsPassword(const std::string& source) {
    if (source.find('=') == std::string::npos) return false;
    std::size_t i = 0;
    while (i < source.size()) {
        const std::size_t eq = source.find('=', i);
        if (eq == std::string::npos) break;
        std::string key;
        for (char c : source.substr(i, eq - i))
            if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "pwd" || key == "password") return true;
        const std::size_t semi = source.find(';', eq);
        if (semi == std::string::npos) break;
        i = semi + 1;
    }
    return false;
}

Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool hasValue = false;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasValue = true;
        }
        auto take = [&](const char* name) {
            if (hasValue) return value;
            if (i + 1 >= argc) usage(std::string("option ") + name + " needs a value");
            return std::string(argv[++i]);
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (a == "-V" || a == "--version") {
            std::printf("dbgeneration-cli %s\n", DBGEN_VERSION);
            std::exit(0);
        } else if (a == "-d" || a == "--data-source") {
            o.source = take("--data-source");
        } else if (a == "-u" || a == "--user") {
            o.user = take("--user");
        } else if (a == "--password-env") {
            o.passwordEnv = take("--password-env");
        } else if (a == "--password-file") {
            o.passwordFile = take("--password-file");
        } else if (a == "--password" || a == "-p") {
            usage("a password is never taken as an option value (it would show in the process list); use "
                  "--password-env VAR or --password-file FILE");
        } else if (a == "--replace") {
            const std::string v = take("--replace");
            if (v == "ask") o.replace = cli::Replace::Ask;
            else if (v == "yes") o.replace = cli::Replace::Yes;
            else if (v == "no") o.replace = cli::Replace::No;
            else usage("--replace takes ask, yes or no");
        } else if (a == "--encoding") {
            o.encoding = take("--encoding");
            if (!dbgen::knownEncoding(o.encoding))
                usage("unknown encoding '" + o.encoding + "' for --encoding (iconv -l lists the names)");
        } else if (a == "--progress") {
            o.progress = take("--progress");
            if (o.progress != "auto" && o.progress != "bar" && o.progress != "lines" && o.progress != "none")
                usage("--progress takes auto, bar, lines or none");
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "--") {
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            usage("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) usage("no command given (run, check or data-sources)");
    o.command = positional[0];
    if (o.command == "data-sources") {
        if (positional.size() > 1) usage("data-sources takes no arguments");
        return o;
    }
    if (o.command != "run" && o.command != "check") usage("unknown command " + o.command);
    if (positional.size() != 2) usage(o.command + " takes one SCRIPT");
    o.script = positional[1];
    if (o.source.empty()) usage(o.command + " needs -d DATA_SOURCE");
    if (!o.passwordEnv.empty() && !o.passwordFile.empty()) usage("give --password-env or --password-file, not both");
    if (holdsPassword(o.source))
        std::fprintf(stderr, "dbgeneration-cli: warning: the data source text holds a password (PWD=), which every "
                             "user of this machine can see in the process list; use --password-env VAR or "
                             "--password-file FILE instead\n");
    return o;
}

[[noreturn]] void fail(const std::string& message, int code = kFailed) {
    std::fprintf(stderr, "dbgeneration-cli: error: %s\n", dbgen::printable(message).c_str());
    std::exit(code);
}

std::string password(const Options& o) {
    if (!o.passwordEnv.empty()) {
        char* v = std::getenv(o.passwordEnv.c_str());
        if (!v) fail("the environment variable " + o.passwordEnv + " (--password-env) is not set", kUsage);
        std::string value = v;
        // Out of /proc/PID/environ too, which shows the environment the process started with.
        for (volatile char* p = v; *p; ++p) *p = '\0';
        ::unsetenv(o.passwordEnv.c_str());
        return value;
    }
    if (!o.passwordFile.empty()) {
        struct stat st {};
        if (::stat(o.passwordFile.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            fail("the password file " + o.passwordFile + " is a folder", kUsage);
        std::ifstream f(o.passwordFile);
        if (!f) fail("cannot read the password file " + o.passwordFile, kUsage);
        std::string line;
        std::getline(f, line);
        if (f.bad()) fail("cannot read the password file " + o.passwordFile, kUsage);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    if (o.user.empty()) return {};
    std::string typed;
    if (cli::readSecretFromTerminal("Password for " + o.user + ": ", &typed, g_signalPipe[0])) return typed;
    if (g_signals > 0) {
        std::fprintf(stderr, "dbgeneration-cli: interrupted\n");
        std::exit(kInterrupted);
    }
    fail("no password given: with -u, name it with --password-env VAR or --password-file FILE, or run on a "
         "terminal to be asked",
         kUsage);
}

// "1 statement", "2 statements".
std::string count(std::uint64_t n, const char* what) {
    return std::to_string(n) + ' ' + what + (n == 1 ? "" : "s");
}

std::string clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

int runCommand(const Options& o) {
    const bool terminal = ::isatty(STDERR_FILENO);
    std::string mode = o.quiet ? "none" : o.progress;
    if (mode == "auto") mode = terminal ? "bar" : "lines";

    cli::CliFrontEnd fe(o.script, o.replace, o.quiet);
    dbgen::Generation run(dbgen::createOdbcConnection, fe);
    fe.currentLine = [&run] { return run.linesRead(); };

    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    dbgen::RunRequest request{o.source, o.user, password(o), o.script};
    request.encoding = o.encoding;
    run.start(std::move(request));

    bool interrupted = false;
    double interruptedAt = 0;
    bool commitWait = false;  // a signal came while the commit was under way
    long interruptsAtWait = 0;
    double termSince = -1;
    double lastLine = 0;
    while (!fe.waitFinished(50)) {
        if (run.committing()) g_inCommit = 1;  // a second signal no longer ends the process by itself
        if (g_signals > 0 && !interrupted && !commitWait) {
            fe.setInterrupted();
            if (run.requestAbort()) {
                interrupted = true;
                interruptedAt = elapsed();
                std::lock_guard<std::mutex> lock(fe.outputMutex());
                std::fprintf(stderr, "%sdbgeneration-cli: interrupted: cancelling and rolling back...\n",
                             mode == "bar" ? "\r\033[K" : "");
            } else {
                // The commit cannot be stopped: wait for its outcome, unless told twice.
                commitWait = true;
                g_inCommit = 1;
                interruptsAtWait = g_signals - g_terms;
                std::lock_guard<std::mutex> lock(fe.outputMutex());
                if (run.committed())
                    std::fprintf(stderr, "%sdbgeneration-cli: the run is committed; closing the connection (a second "
                                         "Ctrl-C, or SIGTERM after 5 s, leaves without waiting)\n",
                                 mode == "bar" ? "\r\033[K" : "");
                else
                    std::fprintf(stderr, "%sdbgeneration-cli: the commit is under way and cannot be stopped; waiting "
                                         "for its outcome (a second Ctrl-C, or SIGTERM after 5 s, leaves without "
                                         "it)\n",
                                 mode == "bar" ? "\r\033[K" : "");
            }
        }
        if (commitWait) {
            if (g_terms > 0 && termSince < 0) termSince = elapsed();
            if (g_signals - g_terms > interruptsAtWait || (termSince >= 0 && elapsed() - termSince >= 5)) {
                std::lock_guard<std::mutex> lock(fe.outputMutex());
                if (run.committed()) {
                    // Only the closing of the connection was left: it changes nothing.
                    std::fprintf(stderr, "%sdbgeneration-cli: the run is committed; the program left while the "
                                         "connection was closing\n",
                                 mode == "bar" ? "\r\033[K" : "");
                    std::fflush(stderr);
                    std::_Exit(kCommitted);
                }
                std::fprintf(stderr, "%sdbgeneration-cli: the outcome of the commit is unknown: the program left "
                                     "while the commit was under way, and the database either commits the whole "
                                     "run or rolls it all back. %s\n",
                             mode == "bar" ? "\r\033[K" : "", dbgen::findOutcomeAdvice(run.outcomeQuery()).c_str());
                std::fflush(stderr);
                std::_Exit(kCommitUnknown);  // the worker waits in the driver; nothing of it is safe to unwind
            }
        }
        // A driver that never returns (a server that stopped answering) cannot
        // hold the process: the run is never committed, since only the worker
        // commits, and only when no Abort came.
        if (interrupted && elapsed() - interruptedAt >= kInterruptWait) {
            static const char text[] = "dbgeneration-cli: the database did not answer within 5 s; exiting: the "
                                       "server ends the run's session, rolling it back, when it notices the lost "
                                       "connection\n";
            (void)!::write(STDERR_FILENO, text, sizeof text - 1);
            ::_exit(kInterrupted);
        }
        const double t = elapsed();
        const double max = run.progressMax(), value = run.progressValue();
        const double fraction = max > 0 ? value / max : 0;
        // Time spent waiting for an answer is not the database's.
        const double working = t - fe.secondsWaited();
        const double rate = working > 0 ? static_cast<double>(run.statementsRun()) / working : 0;
        const std::string left = fraction > 0.01 ? clock(working / fraction - working) : "?";
        if (mode == "bar" && !fe.asking() && !interrupted && !commitWait) {
            std::lock_guard<std::mutex> lock(fe.outputMutex());
            std::fprintf(stderr, "\r\033[K%3.0f%%  line %llu  %.0f statements/s  %s elapsed  %s left", fraction * 100,
                         static_cast<unsigned long long>(run.linesRead()), rate, clock(t).c_str(), left.c_str());
            std::fflush(stderr);
        } else if (mode == "lines" && t - lastLine >= 5) {
            lastLine = t;
            std::lock_guard<std::mutex> lock(fe.outputMutex());
            std::fprintf(stderr, "dbgeneration-cli: %.0f%%, line %llu, %.0f statements/s, %s elapsed, %s left\n",
                         fraction * 100, static_cast<unsigned long long>(run.linesRead()), rate, clock(t).c_str(),
                         left.c_str());
        }
    }
    run.join();
    // A second signal is counted, never acted on: the rollback has happened by now.
    const double t = elapsed();
    if (mode == "bar") std::fprintf(stderr, "\r\033[K");
    int code;
    if (fe.commitUnknown()) code = kCommitUnknown;
    else if (fe.cleanupFailed()) code = kCleanupFailed;
    else if (run.committed()) code = kCommitted;
    else if (interrupted) code = kInterrupted;
    else if (fe.failed()) code = kFailed;
    else if (fe.stoppedAtQuestion()) code = kStopped;
    else code = kFailed;
    // No summary when nothing was begun (no connection, no script): the error said why.
    if (!o.quiet && (fe.began() || code == kCommitted)) {
        const double n = static_cast<double>(run.statementsRun());
        const double working = t - fe.secondsWaited();
        std::fprintf(stderr, "dbgeneration-cli: %s in %.2f s (%.0f/s), %s\n", count(run.statementsRun(), "statement").c_str(),
                     t, working > 0 ? n / working : 0,
                     code == kCommitted           ? "committed"
                     : code == kCleanupFailed     ? "clean-up failed"
                     : code == kCommitUnknown     ? "outcome of the commit unknown"
                                                  : "rolled back");
    }
    return code;
}

int checkCommand(const Options& o) {
    const std::string secret = password(o);
    g_exitOnSignal = 1;  // a dry run changes nothing: a signal may end it at once
    if (g_signals > 0) ::_exit(kInterrupted);
    auto connection = dbgen::createOdbcConnection();
    try {
        connection->Open(dbgen::trimmedBlanks(o.source), dbgen::trimmedBlanks(o.user), dbgen::trimmedBlanks(secret));
        const dbgen::ScriptCheck c = dbgen::checkScript(o.script, *connection, o.encoding);
        const bool keepsTableChanges = !connection->RollsBackTableChanges();
        connection->Close();
        const std::string script = dbgen::printable(o.script);
        std::printf("%s: %s: %s, %s, %s\n", script.c_str(), count(c.lines, "line").c_str(),
                    count(c.statements, "statement").c_str(), count(c.comments, "comment").c_str(),
                    count(c.directives, "table directive").c_str());
        std::string encoding = c.encoding;
        if (c.encodingFromMark)
            encoding += " (byte-order mark" + (o.encoding.empty() ? std::string() : "; --encoding " + o.encoding + " not used") + ")";
        else if (!o.encoding.empty())
            encoding += " (--encoding)";
        std::printf("%s: encoding: %s\n", script.c_str(), dbgen::printable(encoding).c_str());
        for (const auto& r : c.refused)
            std::printf("%s:%llu: error: %s\n", script.c_str(), static_cast<unsigned long long>(r.line),
                        dbgen::printable(r.why).c_str());
        for (const dbgen::DirectiveCheck& d : c.checks) {
            std::printf("%s:%llu: table %s: ", script.c_str(), static_cast<unsigned long long>(d.line),
                        dbgen::printable(d.name).c_str());
            if (d.notATableName) {
                std::printf("error: %s\n", dbgen::printable(d.probeError).c_str());
            } else if (!d.probeError.empty()) {
                std::printf("the probe failed: %s\n", dbgen::printable(d.probeError).c_str());
            } else if (!d.exists) {
                std::printf("does not exist\n");
            } else if (!d.asked) {
                std::printf("exists; kept (an earlier Yes in the run covers it)\n");
            } else {
                std::printf("exists; a Yes drops");
                for (const std::string& t : d.wouldDrop) std::printf(" %s", dbgen::printable(t).c_str());
                std::printf("\n");
            }
        }
        if (keepsTableChanges) std::printf("%s: note: %s\n", script.c_str(), dbgen::kNoUndoNote);
        bool errors = !c.refused.empty();
        for (const dbgen::DirectiveCheck& d : c.checks) errors = errors || d.notATableName;
        return finishOutput(errors ? kFailed : kCommitted);
    } catch (const dbgen::Error& e) {
        if (e.line() > 0) {
            std::fprintf(stderr, "%s:%llu: error: %s (error %d)\n", dbgen::printable(o.script).c_str(),
                         static_cast<unsigned long long>(e.line()), dbgen::printable(cli::scriptCause(e)).c_str(),
                         static_cast<int>(e.number()));
            return kFailed;
        }
        std::fputs(("dbgeneration-cli: error: " + dbgen::printable(e.description()) + " (error " +
                    std::to_string(e.number()) + ")\n" + cli::dataSourceHint(e.description())).c_str(),
                   stderr);
        return kFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess();
    dbgen::quietSqliteAllocations();  // before any thread or connection
    dbgen::leaveHomeUntouched();
    dbgen::refuseSqlExtensionLoading();
    const Options o = parse(argc, argv);
    if (o.command == "data-sources") {
        const std::vector<std::string> names = dbgen::systemDataSourceNames();
        for (const std::string& name : names) std::printf("%s\n", name.c_str());
        if (names.empty())
            std::fprintf(stderr, "dbgeneration-cli: no data sources are defined. They are the sections of %s; see "
                                 "\"Defining a data source\" in dbgeneration-cli(1). -d also takes a connection "
                                 "string (a text with '=').\n", dbgen::systemDataSourceFile().c_str());
        return finishOutput(0);
    }
    if (o.command == "check") return checkCommand(o);
    return runCommand(o);
}
