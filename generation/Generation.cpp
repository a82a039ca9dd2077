#include "generation/Generation.h"

#include "generation/DimensionTables.h"
#include "generation/FailureMessages.h"
#include "generation/Pipeline.h"
#include "generation/ScriptReader.h"
#include "generation/TableChanges.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace dbgen {

namespace {

using Answer = FrontEnd::Answer;

}  // namespace

std::string trimmedBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Error atLine(const Error& e, std::uint64_t line, std::string_view statement) {
    constexpr std::size_t kShown = 40;
    std::string head;
    std::size_t chars = 0, i = 0;
    for (; i < statement.size() && chars < kShown; ++i) {
        head += statement[i];
        while (i + 1 < statement.size() && (static_cast<unsigned char>(statement[i + 1]) & 0xC0) == 0x80)
            head += statement[++i];
        ++chars;
    }
    if (i < statement.size()) head += "...";
    // An empty line has no text to show.
    Error out(e.number(), "Line " + std::to_string(line) + ": " + (head.empty() ? "" : head + ": ") + e.description());
    out.at(line, e.description(), head).diagnostic(e.sqlState(), e.nativeError());
    return out;
}

Generation::Generation(ConnectionFactory factory, FrontEnd& frontEnd)
    : factory_(std::move(factory)), fe_(frontEnd) {}

Generation::~Generation() {
    if (thread_.joinable()) {
        requestAbort();
        thread_.join();
    }
    if (canceller_.joinable()) canceller_.join();
}

void Generation::start(RunRequest request) {
    join();
    request_ = std::move(request);
    intTransOpen = 0;
    blnReplaceAll = false;
    blnCancel = false;
    abortRequested_ = false;
    abortPending_ = false;
    abortCancelStarted_ = false;
    committed_ = false;
    stoppedAtQuestion_ = false;
    began_ = false;
    told_ = RunOutcome{};
    keptChanges_.clear();
    keepsTableChanges_ = false;
    tablesAtStart_.clear();
    tablesListed_ = false;
    listError_.clear();
    committedThrough_ = 0;
    openAtLastLook_ = false;
    statementsAtLastLook_ = 0;
    linesRead_ = 0;
    statements_ = 0;
    statementCount_ = 0;
    batches_ = 0;
    committing_ = false;
    commitUnknown_ = false;
    connectionLost_ = false;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        outcomeQuery_.clear();
    }
    pending_.clear();
    pendingBytes_ = 0;
    pendingProgress_ = 0;
    callLines_ = kFirstCallLines;
    thread_ = std::thread([this] { work(); });
}

void Generation::join() {
    if (thread_.joinable()) thread_.join();
    if (canceller_.joinable()) canceller_.join();  // the worker has released the connection: it is done
}

bool Generation::requestAbort() {
    {
        std::lock_guard<std::mutex> lock(holdMutex_);
        if (committing_ || committed_) return false;
        blnCancel = true;
        abortRequested_ = true;
        abortPending_ = true;
    }
    // A driver's cancel may itself wait on a server that does not answer:
    // the caller (the window, the command line) waits for it only a while.
    // Normally it is done at once, and no later statement starts.
    if (abortCancelStarted_.exchange(true)) return true;
    cancelDone_ = false;
    canceller_ = std::thread([this] {
        {
            std::lock_guard<std::mutex> lock(connMutex_);
            if (cnnDB) cnnDB->Cancel();
        }
        std::lock_guard<std::mutex> lock(cancelDoneMutex_);
        cancelDone_ = true;
        cancelDoneCv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(cancelDoneMutex_);
    cancelDoneCv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return cancelDone_; });
    return true;
}

std::string Generation::outcomeQuery() const {
    std::lock_guard<std::mutex> lock(outcomeMutex_);
    return outcomeQuery_;
}

// The last moment an Abort can stop the run: after it, the commit is under
// way. A front end's question open now is answered first.
bool Generation::beginCommit() {
    std::unique_lock<std::mutex> lock(holdMutex_);
    holdCv_.wait(lock, [this] { return holds_.load() == 0; });
    if (abortRequested_ || blnCancel) return false;
    committing_ = true;
    lock.unlock();
    fe_.commitUnderWay();
    return true;
}

// A commit that reports an error may have happened all the same (the
// driver or the link failed after the database committed), or not. The run
// asks the database, on its own connection where that still works and
// otherwise on a new one, and tells the user the outcome it found; where the
// database cannot tell, the outcome is unknown, never "rolled back".
void Generation::commitRun() {
    const std::string token = cnnDB->CommitToken();  // a failure here leaves nothing committed
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        outcomeQuery_ = cnnDB->OutcomeQuery(token);
    }
    if (!beginCommit()) {
        cnnDB->RollbackTrans();
        return;
    }
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{committing_};
    try {
        cnnDB->CommitTrans();
        committed_ = true;
        return;
    } catch (const Error& e) {
        const bool lost = e.number() == err::ConnectionLost;
        connectionLost_ = lost;
        intTransOpen = 0;  // ended below, or the database's to end
        const Connection::Outcome outcome = askCommitOutcome(token, e, lost);
        if (outcome == Connection::Outcome::Committed) {
            told_.commitError = e;
            committed_ = true;
            return;
        }
        if (outcome == Connection::Outcome::RolledBack) {
            const std::string& d = e.description();
            Error rolledBack(e.number(), d + (d.empty() || d.back() == '.' ? "" : ".") +
                                             (lost ? " The connection was lost during the commit; a new connection "
                                                     "found the run rolled back: nothing of it is committed."
                                                   : " The database rolled the run back: nothing of it is "
                                                     "committed."));
            rolledBack.diagnostic(e.sqlState(), e.nativeError());
            throw rolledBack;
        }
        told_.commitError = e;
        commitUnknown_ = true;
    }
}

Connection::Outcome Generation::askCommitOutcome(const std::string& token, const Error& commitError, bool lost) {
    using Outcome = Connection::Outcome;
    if (!cnnDB->TransactionIntact()) {
        // The error says the database committed nothing; what it left open ends now.
        if (!lost) {
            try {
                cnnDB->RollbackTrans();
            } catch (const Error&) {
            }
        }
        return Outcome::RolledBack;
    }
    if (!lost) {
        try {
            Outcome here = cnnDB->CommitOutcome(token);
            if (here == Outcome::Unknown && cnnDB->TransactionOpen() == std::optional<bool>(true)) here = Outcome::Open;
            if (here == Outcome::Open) {
                // The commit never took place: the run ends it the usual way.
                cnnDB->RollbackTrans();
                return Outcome::RolledBack;
            }
            if (here != Outcome::Unknown) return here;
            // A transaction the database no longer runs but still names to
            // this connection (an error state) ends now, so that a new
            // connection finds it decided.
            if (!token.empty()) cnnDB->RollbackTrans();
        } catch (const Error&) {
            // the connection cannot answer: a new one may
        }
    }
    if (!token.empty()) {
        try {
            std::unique_ptr<Connection> asker = factory_();
            asker->Open(trimmedBlanks(request_.source), trimmedBlanks(request_.user), trimmedBlanks(request_.password));
            const Outcome there = asker->CommitOutcome(token);
            if (there == Outcome::Committed || there == Outcome::RolledBack) return there;
        } catch (const Error&) {
            // unreachable now
        }
    }
    // Words that say the database ended the transaction itself: a
    // serialization failure or deadlock (class 40), or a deferred constraint
    // that failed at the commit (class 23).
    const std::string& state = commitError.sqlState();
    if (state.rfind("40", 0) == 0 || state.rfind("23", 0) == 0) return Outcome::RolledBack;
    return Outcome::Unknown;
}

Generation::Hold& Generation::Hold::operator=(Hold&& o) noexcept {
    if (this != &o) {
        release();
        g_ = o.g_;
        o.g_ = nullptr;
    }
    return *this;
}

void Generation::Hold::release() {
    if (g_) g_->releaseHold();
    g_ = nullptr;
}

Generation::Hold Generation::hold() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    holds_.fetch_add(1);
    return Hold(this);
}

void Generation::releaseHold() {
    {
        std::lock_guard<std::mutex> lock(holdMutex_);
        holds_.fetch_sub(1);
    }
    holdCv_.notify_all();
}

void Generation::waitWhileHeld() {
    if (holds_.load() == 0) return;
    std::unique_lock<std::mutex> lock(holdMutex_);
    holdCv_.wait(lock, [this] { return holds_.load() == 0; });
}

bool Generation::connectionReleased() const {
    std::lock_guard<std::mutex> lock(connMutex_);
    return cnnDB == nullptr;
}

void Generation::setConnection(std::unique_ptr<Connection> c) {
    std::unique_ptr<Connection> old;
    {
        std::lock_guard<std::mutex> lock(connMutex_);
        old = std::move(cnnDB);
        cnnDB = std::move(c);
        if (cnnDB && abortRequested_) cnnDB->Cancel();
    }
    old.reset();  // release outside the lock: it may talk to the server
}

// A line boundary: the front end's question first, then an Abort's rollback.
void Generation::checkpoint() {
    waitWhileHeld();
    if (abortPending_.load(std::memory_order_relaxed) && abortPending_.exchange(false)) abortRollback();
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
        told_.abortRollbackErrors.push_back(e);
        fe_.abortRollbackFailed(e, keepsTableChanges_);
    }
}

void Generation::work() {
    const RunRequest& r = request_;
    std::unique_ptr<ScriptReader> file;  // "file number 1"
    try {
        setConnection(factory_());
        cnnDB->Open(trimmedBlanks(r.source), trimmedBlanks(r.user), trimmedBlanks(r.password));
        keepsTableChanges_ = !cnnDB->RollsBackTableChanges();
        inProcess_ = cnnDB->InProcess();
        if (cnnDB->ReadOnly()) throw readOnlyError();
        if (keepsTableChanges_) {
            try {
                tablesAtStart_ = cnnDB->ListTables();
                tablesListed_ = true;
            } catch (const Error& e) {
                listError_ = e.description();
            }
        }
        ReaderOptions readAs;
        readAs.encoding = r.encoding;
        file = std::make_unique<ScriptReader>(r.scriptPath, readAs);

        if (!blnCancel) {
            progressValue_ = 0;
            progressMax_ = static_cast<double>(file->progressTotal());
            const SqlDialect dialect = cnnDB->Dialect();
            const JoinKinds joins = r.pipeline ? cnnDB->LinesJoinable() : JoinKinds::None;
            cnnDB->BeginTrans();
            intTransOpen = 1;
            cnnDB->VerifyTransaction();
            began_ = true;
            fe_.runBusy();

            // Progress follows what has run: lines waiting to be sent together
            // count once their call has returned.
            double progress = 0;
            for (;;) {
                checkpoint();
                if (blnCancel || file->atEnd()) break;
                const std::string_view line = file->next();
                linesRead_.store(file->lineNumber(), std::memory_order_relaxed);
                progress += static_cast<double>(countChars(line));
                std::string_view table;
                switch (classifyLine(line, &table)) {
                case LineKind::Directive:
                    sendPending();  // the probe must see the lines before it
                    progressValue_.store(progress, std::memory_order_relaxed);
                    ReplaceExistingTable(std::string(table), file->lineNumber(), line);
                    break;
                case LineKind::Comment:
                    if (pending_.empty()) progressValue_.store(progress, std::memory_order_relaxed);
                    else pendingProgress_ = progress;
                    break;
                case LineKind::Statement: {
                    const LineCheck check = checkLine(line, dialect, joins);
                    if (!check.refusal.empty()) {
                        sendPending();  // an earlier line that fails comes first
                        Error refused(err::Refused, check.refusal);
                        throw atLine(refused, file->lineNumber(), line);
                    }
                    if (check.joinable && line.size() < kBatchBytes) {
                        pending_.push_back({std::string(line), file->lineNumber(), progress});
                        pendingProgress_ = progress;
                        pendingBytes_ += line.size();
                        if (pending_.size() >= callLines_ || pendingBytes_ >= kBatchBytes) sendPending();
                    } else {
                        sendPending();
                        runStatement(line, file->lineNumber(), check.rowChangesOnly, check.commitsItself);
                        progressValue_.store(progress, std::memory_order_relaxed);
                    }
                    break;
                }
                }
            }
            sendPending();
            if (!blnCancel) file->checkUnchanged();  // commit only the script as it was at the start
        }

        checkpoint();
        if (intTransOpen != 0) {
            if (blnCancel) {
                // Stopped, but an earlier rollback failed: never commit a stopped run.
                cnnDB->RollbackTrans();
            } else {
                commitRun();
            }
            intTransOpen = 0;
            fe_.runIdle();
        }
        file.reset();
        if (!committed_ && !connectionLost_) collectKeptChanges();
        if (committed_ || commitUnknown_) {
            // The outcome is told; closing changes nothing of it.
            try {
                if (!connectionLost_) cnnDB->Close();
            } catch (const Error&) {
            }
        } else if (!connectionLost_) {
            cnnDB->Close();
        }
        setConnection(nullptr);
    } catch (const Error& e) {
        failRun(e, file);
    } catch (const std::exception& e) {
        failRun(Error(err::DatabaseError, e.what()), file);
    }
    const RunOutcome outcome = outcomeOfRun();
    waitWhileHeld();  // the front end's own question is answered first
    fe_.runFinished(outcome);
    blnReplaceAll = false;
    blnCancel = false;
}

RunOutcome Generation::outcomeOfRun() const {
    using Result = RunOutcome::Result;
    RunOutcome o = told_;
    o.result = committed_                 ? Result::Committed
               : commitUnknown_           ? Result::Unknown
               : abortRequested_          ? Result::Aborted
               : o.failure                ? Result::RolledBack
               : stoppedAtQuestion_       ? Result::StoppedAtQuestion
                                          : Result::RolledBack;
    o.began = began_;
    o.connectionLost = connectionLost_;
    o.outcomeQuery = outcomeQuery();
    o.keepsTableChanges = keepsTableChanges_;
    // Once the run is committed, what the database committed of it by itself is no news.
    if (!committed_) {
        o.kept.committedThrough = committedThrough_;
        o.kept.tables = keptChanges_;
        o.kept.listError = listError_;
    }
    return o;
}

void Generation::runStatement(std::string_view line, std::uint64_t lineNumber, bool rowChangesOnly,
                              bool commitsItself) {
    try {
        cnnDB->Execute(line);
    } catch (const Error& e) {
        // Some databases commit the lines before a table statement that then
        // fails; what the failing line itself did shows in the table lists.
        noteSelfCommit(lineNumber - 1, true, commitsItself);
        throw atLine(e, lineNumber, line);
    }
    statements_.store(++statementCount_, std::memory_order_relaxed);
    if (!rowChangesOnly) noteSelfCommit(lineNumber, false, commitsItself);
}

// The text only decides whether to ask; the database says whether its
// transaction is still open. A transaction gone after a failed line is a
// commit only before a table statement, which the database commits ahead
// of itself; after any other failure it is the database's own rollback (a
// deadlock, a lock wait timeout that rolls back the transaction).
void Generation::noteSelfCommit(std::uint64_t lineNumber, bool lineFailed, bool lineCommits) {
    if (!keepsTableChanges_ || intTransOpen != 1) return;
    try {
        // A transaction the database rolled back after an error was not committed.
        if (lineFailed && !cnnDB->TransactionIntact()) return;
        const std::optional<bool> open = cnnDB->TransactionOpen();
        if (!open) return;
        const std::uint64_t before = lineFailed ? statementCount_ : statementCount_ - 1;
        const bool workBefore = openAtLastLook_ || before > statementsAtLastLook_;
        const bool committed = lineFailed ? lineCommits && workBefore : workBefore || lineCommits;
        if (!*open && committed) committedThrough_ = std::max(committedThrough_, lineNumber);
        openAtLastLook_ = *open;
        statementsAtLastLook_ = statementCount_;
    } catch (const Error&) {
    }
}

// After the rollback: what the catalog lists now against the start.
void Generation::collectKeptChanges() {
    if (!keepsTableChanges_ || !tablesListed_ || !cnnDB) return;
    try {
        keptChanges_ = tableChanges(tablesAtStart_, cnnDB->ListTables());
    } catch (const Error& e) {
        listError_ = e.description();
    }
    tablesListed_ = false;
}

// Sends the waiting lines in one call, unless the run is stopping.
void Generation::sendPending() {
    if (pending_.empty()) return;
    checkpoint();
    if (!blnCancel) {
        std::vector<std::string_view> texts;
        texts.reserve(pending_.size());
        for (const PendingLine& p : pending_) texts.push_back(p.text);
        batches_.fetch_add(1, std::memory_order_relaxed);
        const auto started = std::chrono::steady_clock::now();
        try {
            cnnDB->ExecuteBatch(texts);
        } catch (const Error& e) {
            if (abortRequested_) throw;
            // Statements ran, but not as the lines say.
            if (e.number() == err::BatchResults || !cnnDB->TransactionIntact()) throw atLines(e, e.description());
            if (const std::optional<std::size_t>& at = e.failedStatement(); at && *at < pending_.size()) {
                if (*at > 0) progressValue_.store(pending_[*at - 1].progress, std::memory_order_relaxed);
                const PendingLine& p = pending_[*at];
                noteSelfCommit(p.number - 1, true);  // as for a line sent alone
                throw atLine(e, p.number, p.text);
            }
            replayAlone(e);
        }
        fitCallToTime(std::chrono::steady_clock::now() - started, pending_.size());
        statementCount_ += pending_.size();
        statements_.store(statementCount_, std::memory_order_relaxed);
        progressValue_.store(pendingProgress_, std::memory_order_relaxed);
    }
    pending_.clear();
    pendingBytes_ = 0;
}

// Calls grow while they are quick and shrink to one line when a line is
// slow, so that the progress bar moves about every quarter second.
void Generation::fitCallToTime(std::chrono::steady_clock::duration took, std::size_t lines) {
    constexpr auto kCallTime = std::chrono::milliseconds(250);
    const double perLine = std::chrono::duration<double>(took).count() / static_cast<double>(lines);
    const double fits = perLine > 0 ? std::chrono::duration<double>(kCallTime).count() / perLine : kBatchLines;
    const std::size_t grown = std::min(callLines_ * 2, kBatchLines);
    callLines_ = std::max<std::size_t>(1, std::min(grown, static_cast<std::size_t>(std::max(1.0, fits))));
}

// "Lines 12 to 40 (sent together): ...", pointing at the first of them.
Error Generation::atLines(const Error& e, const std::string& cause) const {
    const std::uint64_t first = pending_.front().number, last = pending_.back().number;
    const std::string what = "lines " + std::to_string(first) + " to " + std::to_string(last) + " (sent together): " +
                             cause;
    Error out(e.number(), "L" + what.substr(1));
    out.at(first, what).diagnostic(e.sqlState(), e.nativeError());
    return out;
}

// A call of several lines failed, the database did not say which line, and
// the call left the transaction as it was before it. Its lines run again one
// by one. Unless nothing of the call ran, a line is blamed only when it fails
// with the call's own error: the call may have changed what the replay sees
// (a sequence it advanced, a lock it freed), so any other failure, or none,
// reports the call's error with its lines. The run never goes on after a
// failed call.
void Generation::replayAlone(const Error& callError) {
    for (const PendingLine& p : pending_) {
        try {
            cnnDB->Execute(p.text);
        } catch (const Error& e) {
            if (abortRequested_) throw;
            if (callError.callRanNothing() ||
                (e.number() == callError.number() && e.description() == callError.description())) {
                noteSelfCommit(p.number - 1, true);  // as for a line sent alone
                throw atLine(e, p.number, p.text);
            }
            throw atLines(callError, callError.description());
        }
        statements_.store(++statementCount_, std::memory_order_relaxed);
        progressValue_.store(p.progress, std::memory_order_relaxed);
    }
    throw atLines(callError, "the call failed, yet each of its lines passed when run again alone, so the failure "
                             "came from the state of the run (a sequence, a timeout, another session): " +
                                 callError.description());
}

// Undoes and releases everything first, so no lock is held while the user
// reads the message; every step is tried even when an earlier one fails, and
// nothing is ever committed here.
void Generation::failRun(const Error& e, std::unique_ptr<ScriptReader>& file) {
    waitWhileHeld();
    // A statement cancelled by an Abort fails; the Abort is what happened.
    const bool aborted = abortRequested_;
    abortPending_ = false;
    std::vector<Error>& cleanupErrors = told_.cleanUpErrors;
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
    } else if (connectionLost_) {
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
    if (!aborted) told_.failure = e;
}

namespace {
// The run's transaction cannot go on: the database ended it, or the run
// could not set or go back to its savepoint.
struct TransactionLost : Error {
    explicit TransactionLost(const Error& e) : Error(e) {}
};
}  // namespace

// Runs one statement of a table replacement so that its failure undoes only
// itself, whatever the data source does after an error.
void Generation::undoable(const std::string& sql, RowLimit limit, bool changesTables) {
    // Where table changes are committed at once there is nothing to undo.
    const bool mark = !changesTables || !keepsTableChanges_;
    if (mark) {
        try {
            cnnDB->Savepoint();
        } catch (const Error& e) {
            if (abortRequested_) throw;
            throw TransactionLost(e);
        }
    }
    try {
        cnnDB->Execute(sql, limit);
    } catch (const Error& e) {
        if (abortRequested_ || !mark) throw;
        try {
            cnnDB->RollbackToSavepoint();
        } catch (const Error&) {
            throw TransactionLost(e);
        }
        throw;
    }
    if (!mark) return;
    try {
        cnnDB->ReleaseSavepoint();
    } catch (const Error& e) {
        if (abortRequested_) throw;
        throw TransactionLost(e);
    }
}

// Makes room for a table the script is about to create. Passes no error on
// (a missing table is the normal case and stays silent), except when the
// run's transaction is lost: the run must not go on without it.
void Generation::ReplaceExistingTable(const std::string& name, std::uint64_t lineNumber, std::string_view line) {
    std::optional<Error> fatal;
    bool dropping = false;
    try {
        // The name goes into SQL text: only a table name may.
        if (!isTableName(name, cnnDB->Dialect()))
            throw Error(err::InvalidArgument,
                        "the directive's name \"" + name +
                            "\" is not a table name (an identifier or a quoted identifier, optionally "
                            "qualified by a schema), so nothing was probed or dropped");
        undoable(probeStatement(name), RowLimit::One, false);
        if (blnReplaceAll) return;

        waitWhileHeld();
        const Answer answer = fe_.askReplace({name, !keepsTableChanges_});
        if (abortRequested_) return;  // the Abort rolls back
        if (answer != Answer::Yes) stoppedAtQuestion_ = true;
        if (answer == Answer::Yes) {
            blnReplaceAll = true;
            dropping = true;
            undoable("drop table " + name, RowLimit::All, true);
            const std::optional<DimensionTables> dims = DimensionTables::of(name);
            if (!dims)
                throw Error(err::InvalidArgument, "Invalid procedure call or argument: the table name \"" + name +
                                                      "\" is shorter than five characters, so it has no dimension "
                                                      "tables");
            // Ends at the first drop that fails, normally a table that does not exist.
            for (std::int16_t counter = 1;; ++counter) {
                const std::string dim = dims->name(counter);
                undoable("drop table " + dim, RowLimit::All, true);
                if (counter == INT16_MAX) throw Error(err::Overflow, "Overflow: more than 32767 dimension tables");
            }
        }

        try {
            cnnDB->RollbackTrans();
        } catch (...) {
            // The user said No: whatever happens, this run commits nothing.
            blnCancel = true;
            throw;
        }
        intTransOpen = 0;
        blnCancel = true;
        fe_.runIdle();
    } catch (const Error& e) {
        if (dropping) noteSelfCommit(lineNumber, false, true);
        if (abortRequested_) return;  // a statement cancelled by the Abort
        const Error here = atLine(e, lineNumber, line);
        const bool lost = dynamic_cast<const TransactionLost*>(&e) != nullptr ||
                          (!blnCancel && intTransOpen == 1 && !cnnDB->TransactionIntact());
        if (e.number() == err::ConnectionLost) {
            fatal = here;  // nothing more can run on this connection
        } else if (lost && !blnCancel && intTransOpen == 1) {
            const std::string why =
                " (the database ended the run's transaction after this error, so the run cannot go on; nothing "
                "of it is committed)";
            fatal = Error(e.number(), here.description() + why);
            fatal->at(lineNumber, e.description() + why, here.statement());
        } else if (e.number() != err::TableNotFound) {
            waitWhileHeld();
            fe_.replacementFailed(here);
        }
    } catch (const std::exception& e) {
        waitWhileHeld();
        fe_.replacementFailed(atLine(Error(err::DatabaseError, e.what()), lineNumber, line));
    }
    if (fatal) throw *fatal;
}

}  // namespace dbgen
