#include "cli/Commands.h"

#include "cli/CliFrontEnd.h"
#include "cli/ExitStatus.h"
#include "cli/Password.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "db/Connection.h"
#include "words/Words.h"
#include "generation/Generation.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace cli {
namespace {

constexpr double kInterruptWait = 5;  // seconds a stopped run may take to roll back

// What the signals have done to the run so far.
struct Interrupts {
    bool interrupted = false;
    double interruptedAt = 0;
    bool commitWait = false;  // a signal came while the commit was under way
    long interruptsAtWait = 0;
    double termSince = -1;
};

// The first signal: the run is stopped and rolled back, or, once the commit
// is under way, waited for.
void onFirstSignal(Interrupts& s, dbgen::Generation& run, CliFrontEnd& fe, ProgressLine& progress, double now) {
    fe.setInterrupted();
    if (run.requestAbort()) {
        s.interrupted = true;
        s.interruptedAt = now;
        std::lock_guard<std::mutex> lock(fe.outputMutex());
        std::fprintf(stderr, "%sdbgeneration-cli: interrupted: cancelling and rolling back...\n", progress.erase());
        return;
    }
    // The commit cannot be stopped: wait for its outcome, unless told twice.
    s.commitWait = true;
    g_inCommit = 1;
    s.interruptsAtWait = g_signals - g_terms;
    std::lock_guard<std::mutex> lock(fe.outputMutex());
    if (run.committed())
        std::fprintf(stderr, "%sdbgeneration-cli: the run is committed; closing the connection (a second "
                             "Ctrl-C, or SIGTERM after 5 s, leaves without waiting)\n",
                     progress.erase());
    else
        std::fprintf(stderr, "%sdbgeneration-cli: the commit is under way and cannot be stopped; waiting "
                             "for its outcome (a second Ctrl-C, or SIGTERM after 5 s, leaves without "
                             "it)\n",
                     progress.erase());
}

// While the commit is waited for: a second Ctrl-C, or SIGTERM for 5 s, ends
// the process with what is known of the commit.
void leaveIfToldTwice(Interrupts& s, dbgen::Generation& run, CliFrontEnd& fe, ProgressLine& progress, double now) {
    if (g_terms > 0 && s.termSince < 0) s.termSince = now;
    if (!(g_signals - g_terms > s.interruptsAtWait || (s.termSince >= 0 && now - s.termSince >= 5))) return;
    std::lock_guard<std::mutex> lock(fe.outputMutex());
    if (run.committed()) {
        // Only the closing of the connection was left: it changes nothing.
        std::fprintf(stderr, "%sdbgeneration-cli: the run is committed; the program left while the "
                             "connection was closing\n",
                     progress.erase());
        std::fflush(stderr);
        std::_Exit(kCommitted);
    }
    std::fprintf(stderr, "%sdbgeneration-cli: the outcome of the commit is unknown: the program left "
                         "while the commit was under way, and the database either commits the whole "
                         "run or rolls it all back. %s\n",
                 progress.erase(), dbgen::findOutcomeAdvice(run.outcomeQuery(), run.clusterNode()).c_str());
    std::fflush(stderr);
    std::_Exit(kCommitUnknown);  // the worker waits in the driver; nothing of it is safe to unwind
}

// A driver that never returns (a server that stopped answering) cannot
// hold the process: the run is never committed, since only the worker
// commits, and only when no Abort came.
void leaveIfRollbackHangs(const Interrupts& s, double now) {
    if (!s.interrupted || now - s.interruptedAt < kInterruptWait) return;
    static const char text[] = "dbgeneration-cli: the database did not answer within 5 s; exiting: the "
                               "server ends the run's session, rolling it back, when it notices the lost "
                               "connection\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(kInterrupted);
}

void showProgress(ProgressLine& progress, const dbgen::Generation& run, CliFrontEnd& fe, const Interrupts& s,
                  double now) {
    ProgressLine::Facts facts;
    facts.elapsed = now;
    const double max = run.progressMax(), value = run.progressValue();
    facts.fraction = max > 0 ? value / max : 0;
    // Time spent waiting for an answer is not the database's.
    facts.working = facts.elapsed - fe.secondsWaited();
    facts.line = run.linesRead();
    facts.statements = run.statementsRun();
    progress.update(facts, fe.asking() || s.interrupted || s.commitWait, fe.outputMutex());
}

// The summary's word for a trial that ran through; no exit status.
constexpr int kTrialRan = -1;

void printSummary(const dbgen::Generation& run, CliFrontEnd& fe, double t, int code) {
    const double n = static_cast<double>(run.statementsRun());
    const double working = t - fe.secondsWaited();
    std::fprintf(stderr, "dbgeneration-cli: %s in %.2f s (%.0f/s), %s\n", count(run.statementsRun(), "statement").c_str(),
                 t, working > 0 ? n / working : 0,
                 code == kTrialRan            ? "the whole script ran; rolled back, as --trial asks: nothing is "
                                                "committed"
                 : code == kCommitted         ? "committed"
                 : code == kCleanupFailed     ? "clean-up failed"
                 : code == kCommitUnknown     ? "outcome of the commit unknown"
                                              : "rolled back");
}

}  // namespace

int runCommand(const Options& o) {
    ProgressLine progress(o.progress, o.quiet, ::isatty(STDERR_FILENO));

    CliFrontEnd fe(o.script, o.replace, o.quiet);
    dbgen::Generation run(dbgen::createOdbcConnection, fe);
    fe.currentLine = [&run] { return run.linesRead(); };

    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    dbgen::RunRequest request{o.source, o.user, password(o), o.script};
    request.encoding = o.encoding;
    request.format = o.statements ? dbgen::ScriptFormat::Statements : dbgen::ScriptFormat::Lines;
    request.trial = o.trial;
    run.start(std::move(request));

    Interrupts s;
    while (!fe.waitFinished(50)) {
        if (run.committing()) g_inCommit = 1;  // a second signal no longer ends the process by itself
        if (g_signals > 0 && !s.interrupted && !s.commitWait) onFirstSignal(s, run, fe, progress, elapsed());
        if (s.commitWait) leaveIfToldTwice(s, run, fe, progress, elapsed());
        leaveIfRollbackHangs(s, elapsed());
        showProgress(progress, run, fe, s, elapsed());
    }
    run.join();
    // A second signal is counted, never acted on: the rollback has happened by now.
    const double t = elapsed();
    progress.finish();
    const dbgen::RunOutcome outcome = fe.outcome();
    const int code = exitStatus(outcome, s.interrupted);
    // No summary when nothing was begun (no connection, no script): the error said why.
    if (!o.quiet && (outcome.began || code == kCommitted))
        printSummary(run, fe, t, outcome.result == dbgen::RunOutcome::Result::TrialRan ? kTrialRan : code);
    return code;
}

}  // namespace cli
