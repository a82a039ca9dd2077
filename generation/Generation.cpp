#include "generation/Generation.h"

#include "script/LineLexer.h"
#include "script/ScriptReader.h"
#include "generation/ReadAhead.h"
#include "generation/TableChanges.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace dbgen {

std::string trimmedBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Error atLine(const Error& e, std::uint64_t line, std::string_view statement) {
    constexpr std::size_t kShown = 40;
    std::string head;
    std::size_t chars = 0, i = 0;
    // A statement over several lines shows the start of its first.
    statement = statement.substr(0, statement.find_first_of("\r\n"));
    for (; i < statement.size() && chars < kShown; ++i) {
        head += statement[i];
        while (i + 1 < statement.size() && (static_cast<unsigned char>(statement[i + 1]) & 0xC0) == 0x80)
            head += statement[++i];
        ++chars;
    }
    if (i < statement.size()) head += "...";
    // An error that names its place already keeps it inside.
    Error out = e.line() == 0 ? e : Error(e.number(), Why::Wrapped).wrap(e).diagnosticOf(e);
    out.at(line, head);
    return out;
}

// Abort's own rollback. A failure is told once the connection is released;
// the run then rolls back again at its end and never commits.
void Generation::abortRollback() {
    if (intTransOpen != 1) return;
    try {
        cnnDB->RollbackTrans();
        intTransOpen = 0;
        fe_.runIdle();
    } catch (const Error& e) {
        if (e.number() == err::ConnectionLost) {  // the server ends a transaction whose connection is gone
            intTransOpen = 0;
            fe_.runIdle();
            return;
        }
        // A transaction that was not committed is gone once its connection
        // is: only a database that commits table changes by itself can keep
        // part of a run whose clean-up failed.
        run_.told.abortRollbackErrors.push_back(e);
        fe_.abortRollbackFailed(e, run_.kept.tableChangesKept);
    }
}

void Generation::work() {
    const RunRequest& r = request_;
    std::unique_ptr<ScriptReader> file;  // "file number 1"
    try {
        openConnection(r);
        ReaderOptions readAs;
        readAs.encoding = r.encoding;
        file = std::make_unique<ScriptReader>(r.scriptPath, readAs);
        if (!blnCancel) runScript(*file, r.pipeline, r.format);
        checkpoint();
        endTransaction();
        file.reset();
        closeConnection();
        setConnection(nullptr);
    } catch (const Error& e) {
        failRun(e, file);
    } catch (const std::exception& e) {
        failRun(Error(err::DatabaseError, Why::Unexpected, {e.what()}), file);
    }
    const RunOutcome outcome = outcomeOfRun();
    waitWhileHeld();  // the front end's own question is answered first
    fe_.runFinished(outcome);
    blnReplaceAll = false;
    blnCancel = false;
}

void Generation::openConnection(const RunRequest& r) {
    setConnection(factory_());
    cnnDB->Open(trimmedBlanks(r.source), trimmedBlanks(r.user), trimmedBlanks(r.password));
    run_.kept.tableChangesKept = !cnnDB->RollsBackTableChanges();
    run_.trial = r.trial;
    // A trial there would keep the table changes it was to roll back.
    if (r.trial && run_.kept.tableChangesKept) throw Error(err::InvalidArgument, Why::TrialNotUndoable);
    {
        const bool inProcess = cnnDB->InProcess();
        std::lock_guard<std::mutex> lock(controlMutex_);
        control_.inProcess = inProcess;
    }
    if (cnnDB->ReadOnly()) throw Error(err::ReadOnlyDatabase, Why::ReadOnly);
    // What the run will say it kept rests on this list: without it, no run.
    if (run_.kept.tableChangesKept) {
        run_.kept.tablesAtStart = cnnDB->ListSchemas({std::string()});
        // By name from here on: a script's USE moves the session's own.
        run_.kept.listedSchemas = {run_.kept.tablesAtStart.home};
        run_.kept.tablesListed = true;
        run_.kept.reach = TableReaches(run_.kept.tablesAtStart.home);
    }
}

// Begins the run's transaction and runs the script's lines in it.
void Generation::runScript(ScriptReader& file, bool pipeline, ScriptFormat format) {
    progressValue_ = 0;
    progressMax_ = static_cast<double>(file.progressTotal());
    const JoinKinds joins = pipeline ? cnnDB->LinesJoinable() : JoinKinds::None;
    run_.callBytes = cnnDB->JoinedCallBytes();
    cnnDB->BeginTrans();
    intTransOpen = 1;
    cnnDB->VerifyTransaction();
    run_.began = true;
    fe_.runBusy();

    // Progress follows what has run: lines waiting to be sent together
    // count once their call has returned.
    run_.format = format;
    if (format == ScriptFormat::Lines || !cnnDB->DialectFollowsLines()) {
        runReadAhead(file, format, joins);
    } else {
        // Where a statement ends rests on the session's settings as the lines before left them.
        double progress = 0;
        StatementGatherer items(format);
        for (;;) {
            checkpoint();
            if (blnCancel || file.atEnd()) break;
            const std::string_view line = file.next();
            linesRead_.store(file.lineNumber(), std::memory_order_relaxed);
            progress += static_cast<double>(countChars(line));
            // A line may change how the server reads the next one (MariaDB's sql_mode).
            const SqlDialect dialect = cnnDB->Dialect();
            if (ScriptItem item; items.take(line, file.lineNumber(), dialect, &item))
                runItem(item, progress, dialect, joins);
        }
        // A last statement without its ';' runs as the database's own client runs it.
        if (ScriptItem item; !blnCancel && items.finish(&item)) runItem(item, progress, cnnDB->Dialect(), joins);
    }
    // The check before the commit rides with the last lines.
    if (!blnCancel && !run_.trial && !run_.pending.empty() && run_.kept.tableChangesKept) cnnDB->ProveEndsInNextCall();
    sendPending();
    if (!blnCancel) file.checkUnchanged();  // commit only the script as it was at the start
}

// The script is read and checked ahead, on a thread of its own; an error of
// the reading comes after the lines before it have run, as it would have. A
// line may change how the server reads the next ones (MariaDB's sql_mode):
// lines checked before the reader heard of it are checked again here.
void Generation::runReadAhead(ScriptReader& file, ScriptFormat format, JoinKinds joins) {
    SqlDialect dialect = cnnDB->Dialect();
    std::uint64_t reading = 0;
    ReadAhead ahead(file, format, dialect, joins);
    for (;;) {
        const ReadAhead::Chunk chunk = ahead.next();
        for (const ReadAhead::Item& it : chunk.items) {
            checkpoint();
            if (blnCancel) return;
            linesRead_.store(it.linesRead, std::memory_order_relaxed);
            runItem(it.item, it.progress, dialect, joins, it.reading == reading ? &it.check : nullptr);
            if (const SqlDialect now = cnnDB->Dialect(); !sameReading(now, dialect)) {
                dialect = now;
                ahead.readAs(dialect, ++reading);
            }
        }
        if (chunk.error) {
            sendPending();  // an earlier line that fails comes first
            std::rethrow_exception(chunk.error);
        }
        if (chunk.last) return;
    }
}

void Generation::runItem(const ScriptItem& item, double progress, const SqlDialect& dialect, JoinKinds joins,
                         const LineCheck* checked) {
    const std::string_view line = item.text;
    const std::uint64_t lineNumber = item.line;
    switch (item.kind) {
    case LineKind::Directive:
        sendPending();  // the probe must see the lines before it
        progressValue_.store(progress, std::memory_order_relaxed);
        ReplaceExistingTable(std::string(item.table), lineNumber, line);
        break;
    case LineKind::Comment:
        if (run_.pending.empty()) progressValue_.store(progress, std::memory_order_relaxed);
        else run_.pendingProgress = progress;
        break;
    case LineKind::Statement:
        runOrJoinStatement(line, lineNumber, progress, dialect, checked ? *checked : checkLine(line, dialect, joins));
        break;
    }
}

// A statement line is sent with the lines waiting to go together, or alone.
void Generation::runOrJoinStatement(std::string_view line, std::uint64_t lineNumber, double progress,
                                    const SqlDialect& dialect, const LineCheck& check) {
    if (check.refusal) {
        sendPending();  // an earlier line that fails comes first
        throw atLine(check.refusal.error(), lineNumber, line);
    }
    // Before it runs: a line that fails may have changed tables all the same.
    bool mayRunRoutine = false;
    if (run_.kept.tableChangesKept && !check.rowChangesOnly) {
        mayRunRoutine = run_.kept.reach.line(line, dialect);
        try {
            listReached();
        } catch (const Error& e) {
            throw atLine(e, lineNumber, line);
        }
    }
    // A line that plainly goes on is sent alone, so that its error can say why.
    const bool goesOn = check.continues && run_.format == ScriptFormat::Lines;
    // Where the connection limits a call, a line that would pass the limit
    // starts a call, and a line that passes it alone keeps a call of its own
    // ("\n;" between lines, room for one more).
    const std::size_t callBytes = run_.callBytes;
    const bool fits = callBytes == 0 || line.size() + 4 <= callBytes;
    // Where the database commits table statements by itself, a call holds
    // row changes, or only such statements: the check after the last then
    // tells that all before it were committed, and a failing one's place
    // what was committed before it. Such a call starts only once the run's
    // work before it is committed and told, so that one cut short (an
    // Abort) leaves nothing unknown but tables, which the catalog tells.
    const bool tableStatement = run_.kept.tableChangesKept && !check.rowChangesOnly;
    const bool startsCall = run_.pending.empty() || !run_.pending.back().tableStatement;
    const bool workBefore = !run_.pending.empty() || workSinceLastLook(run_.statementCount);
    const bool joinable = check.joinable && (!tableStatement || (check.oneTableStatement && check.commitsItself &&
                                                                  !(startsCall && workBefore)));
    if (joinable && !goesOn && line.size() < kBatchBytes && fits) {
        if (!run_.pending.empty() && run_.pending.back().tableStatement != tableStatement) sendPending();
        // A full call goes when the next line comes: the run's last call is
        // then known as such, and carries the check before the commit.
        if (run_.pending.size() >= run_.callLines || run_.pendingBytes >= kBatchBytes) sendPending();
        if (callBytes != 0 && !run_.pending.empty() &&
            run_.pendingBytes + 2 * run_.pending.size() + line.size() + 4 > callBytes)
            sendPending();
        run_.pending.push_back({std::string(line), lineNumber, progress, tableStatement});
        run_.pendingProgress = progress;
        run_.pendingBytes += line.size();
    } else {
        sendPending();
        runStatement(line, lineNumber, check, mayRunRoutine);
        progressValue_.store(progress, std::memory_order_relaxed);
    }
}

// Commits the run, or rolls back a stopped one.
void Generation::endTransaction() {
    if (intTransOpen == 0) return;
    if (blnCancel) {
        // Stopped, but an earlier rollback failed: never commit a stopped run.
        cnnDB->RollbackTrans();
    } else if (run_.trial) {
        cnnDB->RollbackTrans();
        run_.trialRan = true;
    } else {
        commitRun();
    }
    intTransOpen = 0;
    fe_.runIdle();
}

// After the transaction: what the database kept by itself, then the close.
void Generation::closeConnection() {
    const RunPhase committedOrNot = phase();
    if (committedOrNot != RunPhase::Committed && !run_.connectionLost) collectKeptChanges();
    if (committedOrNot == RunPhase::Committed || committedOrNot == RunPhase::CommitUnknown) {
        // The outcome is told; closing changes nothing of it.
        try {
            if (!run_.connectionLost) cnnDB->Close();
        } catch (const Error&) {
        }
    } else if (!run_.connectionLost) {
        cnnDB->Close();
    }
}

RunOutcome Generation::outcomeOfRun() const {
    using Result = RunOutcome::Result;
    RunOutcome o = run_.told;
    RunControl control;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        control = control_;
    }
    const bool committed = control.phase == RunPhase::Committed;
    o.result = committed                                  ? Result::Committed
               : control.phase == RunPhase::CommitUnknown ? Result::Unknown
               : abortRequested_                          ? Result::Aborted
               : o.failure                                ? Result::RolledBack
               : run_.trialRan                            ? Result::TrialRan
               : run_.stoppedAtQuestion                   ? Result::StoppedAtQuestion
                                                          : Result::RolledBack;
    o.began = run_.began;
    o.connectionLost = run_.connectionLost;
    o.clusterNode = control.clusterNode;
    o.outcomeQuery = control.outcomeQuery;
    o.keepsTableChanges = run_.kept.tableChangesKept;
    // Once the run is committed, what the database committed of it by itself is no news.
    if (!committed) {
        o.kept.committedThrough = run_.kept.committedThrough;
        o.kept.tables = run_.kept.changes;
        o.kept.listError = run_.kept.listError;
    }
    return o;
}

void Generation::runStatement(std::string_view line, std::uint64_t lineNumber, const LineCheck& check,
                              bool mayRunRoutine) {
    const bool commitsItself = check.commitsItself;
    // A table statement inside a routine commits the run's work before it
    // by itself, and no count shows it: a mark the commit drops stands
    // around such a line while there is work to lose.
    bool marked = false;
    if (mayRunRoutine && workSinceLastLook(run_.statementCount) && !check.oneTableStatement) {
        try {
            marked = cnnDB->MarkTransaction();
        } catch (const Error& e) {
            throw atLine(e, lineNumber, line);
        }
    }
    try {
        // The look after it (noteSelfCommit) may ride in its call.
        if (check.oneTableStatement && run_.kept.tableChangesKept)
            cnnDB->ExecuteTableStatement(check.terminated ? line.substr(0, check.statementEnd - 1) : line);
        else
            cnnDB->Execute(line);
    } catch (const Error& e) {
        if (e.number() == err::LineCommitted || e.number() == err::LineRolledBack) {
            if (e.number() == err::LineCommitted) run_.kept.committedThrough = lineNumber - 1;
            throw atLine(Error(e.number(), Why::ThisLine).wrap(e).diagnosticOf(e), lineNumber, line);
        }
        // Some databases commit the lines before a table statement that then
        // fails; what the failing line itself did shows in the table lists.
        // Where the database rolled back or lost the transaction, or the run
        // was stopped, no mark is asked for.
        const bool endedInside =
            marked && !abortRequested_ && cnnDB->TransactionIntact() && markedTransactionEnded(true);
        noteSelfCommit(lineNumber - 1, true, commitsItself, endedInside);
        if (check.continues && run_.format == ScriptFormat::Lines)
            throw atLine(Error(e.number(), Why::LineGoesOn).wrap(e).diagnosticOf(e), lineNumber, line);
        throw atLine(e, lineNumber, line);
    }
    countStatements(1);
    run_.kept.lastLineRun = lineNumber;
    bool endedInside = false;
    try {
        endedInside = marked && markedTransactionEnded(false);
    } catch (const Error& e) {
        throw atLine(e, lineNumber, {});
    }
    if (!check.rowChangesOnly) noteSelfCommit(lineNumber, false, commitsItself, endedInside);
}

// Statements that ran, as the run counts them and front ends read them.
void Generation::countStatements(std::size_t n) {
    run_.statementCount += n;
    statements_.store(run_.statementCount, std::memory_order_relaxed);
}

// Undoes and releases everything first, so no lock is held while the user
// reads the message; every step is tried even when an earlier one fails, and
// nothing is ever committed here.
void Generation::failRun(const Error& e, std::unique_ptr<ScriptReader>& file) {
    waitWhileHeld();
    // A statement cancelled by an Abort fails; the Abort is what happened.
    bool aborted;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        aborted = abortRequested_;
        control_.abortPending = false;
    }
    std::vector<Error>& cleanupErrors = run_.told.cleanUpErrors;
    file.reset();
    const bool transactionWasOpen = intTransOpen == 1;
    if (aborted) abortRollback();
    if (intTransOpen == 1) {
        try {
            cnnDB->RollbackTrans();
        } catch (const Error& r) {
            // The server ends a transaction whose connection is gone.
            if (r.number() != err::ConnectionLost) cleanupErrors.push_back(r);
        }
        fe_.runIdle();
        intTransOpen = 0;
    } else if (run_.connectionLost) {
        fe_.runIdle();  // the database ended the transaction during the commit: the run is over all the same
    }
    collectKeptChanges();
    if (transactionWasOpen) {
        try {
            cnnDB->Close();
        } catch (const Error& c) {
            if (c.number() != err::ConnectionLost) cleanupErrors.push_back(c);
        }
    }
    setConnection(nullptr);
    if (!aborted) run_.told.failure = e;
}

}  // namespace dbgen
