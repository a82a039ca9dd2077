// Statement lines sent together, the size of a call, and a failed call's
// lines run again alone.
#include "generation/Generation.h"

#include "script/LineLexer.h"

#include <algorithm>
#include <chrono>

namespace dbgen {

// Sends the waiting lines in one call, unless the run is stopping.
void Generation::sendPending() {
    if (run_.pending.empty()) return;
    checkpoint();
    if (!blnCancel) {
        std::vector<std::string_view> texts;
        texts.reserve(run_.pending.size());
        for (const PendingLine& p : run_.pending) texts.push_back(joinedText(p.text));
        batches_.fetch_add(1, std::memory_order_relaxed);
        const bool tableStatements = run_.pending.front().tableStatement;
        const auto started = std::chrono::steady_clock::now();
        try {
            if (tableStatements)
                cnnDB->ExecuteTableStatements(texts);
            else
                cnnDB->ExecuteBatch(texts);
        } catch (const Error& e) {
            if (abortRequested_) {
                // The lines the database finished before the cancel ran; table
                // statements among them it committed.
                if (const std::optional<std::size_t>& done = e.failedStatement(); done && *done > 0) {
                    const std::size_t ran = std::min(*done, run_.pending.size());
                    countStatements(ran);
                    if (tableStatements)
                        run_.kept.committedThrough =
                            std::max(run_.kept.committedThrough, run_.pending[ran - 1].number);
                }
                throw;
            }
            // Statements ran, but not as the lines say.
            if (e.number() == err::BatchResults) throw atLines(e);
            if (const std::optional<std::size_t>& at = e.failedStatement(); at && *at < run_.pending.size()) {
                if (*at > 0) progressValue_.store(run_.pending[*at - 1].progress, std::memory_order_relaxed);
                // The lines before it ran (and were committed, where they are table statements).
                countStatements(*at);
                const PendingLine& p = run_.pending[*at];
                noteSelfCommit(p.number - 1, true, p.tableStatement);  // as for a line sent alone
                throw atLine(e, p.number, p.text);
            }
            if (e.number() == err::LineCommitted || e.number() == err::LineRolledBack) {
                // Which of the lines ended it the database does not tell;
                // the lines before the call were committed with it.
                if (e.number() == err::LineCommitted) run_.kept.committedThrough = run_.pending.front().number - 1;
                throw atLines(Error(e.number(), Why::OneOfTheseLines).wrap(e).diagnosticOf(e));
            }
            if (!cnnDB->TransactionIntact() || e.callNotUndone()) throw atLines(e);
            replayAlone(e, 0, run_.pending.size());
        }
        fitCallToTime(std::chrono::steady_clock::now() - started, run_.pending.size());
        countStatements(run_.pending.size());
        run_.kept.lastLineRun = run_.pending.back().number;
        // As after the last of them sent alone; its check rode in the call.
        if (tableStatements) noteSelfCommit(run_.pending.back().number, false, true);
        progressValue_.store(run_.pendingProgress, std::memory_order_relaxed);
    }
    run_.pending.clear();
    run_.pendingBytes = 0;
}

// Calls grow while they are quick and shrink to one line when a line is
// slow, so that the progress bar moves about every quarter second.
void Generation::fitCallToTime(std::chrono::steady_clock::duration took, std::size_t lines) {
    constexpr auto kCallTime = std::chrono::milliseconds(250);
    const double perLine = std::chrono::duration<double>(took).count() / static_cast<double>(lines);
    const double fits = perLine > 0 ? std::chrono::duration<double>(kCallTime).count() / perLine : kBatchLines;
    const std::size_t grown = std::min(run_.callLines * 2, kBatchLines);
    run_.callLines = std::max<std::size_t>(1, std::min(grown, static_cast<std::size_t>(std::max(1.0, fits))));
}

// The error at the waiting lines from `from` to before `to` (all of them
// by default), pointing at the first of them.
Error Generation::atLines(const Error& e, std::size_t from, std::size_t to) const {
    to = std::min(to, run_.pending.size());
    Error out = e.line() == 0 ? e : Error(e.number(), Why::Wrapped).wrap(e).diagnosticOf(e);
    out.atLines(run_.pending[from].number, run_.pending[to - 1].number);
    return out;
}

// A call of several lines failed, the database did not say which line, and
// the transaction is back where it was before line `from`: the lines from
// there up to `to`, among which one failed, run again one by one. A line is
// blamed when it fails with the call's own error, or with any error where
// nothing of the call ran. The call may have left a state the lines do not
// meet again (a sequence it advanced): a line that fails otherwise is undone
// and passed by, each line standing under the run's savepoint; if none fails
// with the call's error, the call's error is told with its lines. The run
// never goes on after a failed call.
void Generation::replayAlone(const Error& callError, std::size_t from, std::size_t to) {
    bool passedBy = false;
    for (std::size_t i = from; i < to; ++i) {
        const PendingLine& p = run_.pending[i];
        try {
            cnnDB->Savepoint();
            cnnDB->Execute(p.text);
            cnnDB->ReleaseSavepoint();
        } catch (const Error& e) {
            if (abortRequested_) throw;
            if (e.number() == err::LineCommitted || e.number() == err::LineRolledBack) {
                if (e.number() == err::LineCommitted) run_.kept.committedThrough = p.number - 1;
                throw atLine(Error(e.number(), Why::ThisLine).wrap(e), p.number, p.text);
            }
            if ((callError.callRanNothing() && !passedBy) ||
                e.sameAs(callError))
                throw atLine(e, p.number, p.text);
            if (!cnnDB->TransactionIntact()) throw atLines(callError, from, to);
            try {
                cnnDB->RollbackToSavepoint();
            } catch (const Error&) {
                throw atLines(callError, from, to);
            }
            passedBy = true;
            continue;
        }
        countStatements(1);
        progressValue_.store(p.progress, std::memory_order_relaxed);
    }
    throw atLines(Error(callError.number(), Why::NoLineFailedAlone).wrap(callError).diagnosticOf(callError), from, to);
}

}  // namespace dbgen
