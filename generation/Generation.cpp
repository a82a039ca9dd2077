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
using Buttons = FrontEnd::Buttons;

const char* const kSuccessTitle = "Database Successful";
const char* const kSuccess = "Database has been generated successfully";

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
    Error out(e.number(), "Line " + std::to_string(line) + ": " + head + ": " + e.description());
    out.at(line, e.description());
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
    abortRequested_ = false;
    abortPending_ = false;
    abortCancelStarted_ = false;
    committed_ = false;
    deferredMessages_.clear();
    keptChanges_.clear();
    keepsTableChanges_ = false;
    tablesAtStart_.clear();
    tablesListed_ = false;
    listError_.clear();
    committedThrough_ = 0;
    linesRead_ = 0;
    statements_ = 0;
    statementCount_ = 0;
    batches_ = 0;
    pending_.clear();
    pendingBytes_ = 0;
    thread_ = std::thread([this] { work(); });
}

void Generation::join() {
    if (thread_.joinable()) thread_.join();
    if (canceller_.joinable()) canceller_.join();  // the worker has released the connection: it is done
}

void Generation::requestAbort() {
    blnCancel = true;
    abortRequested_ = true;
    abortPending_ = true;
    // A driver's cancel may itself wait on a server that does not answer:
    // the caller (the window, the command line) waits for it only a while.
    // Normally it is done at once, and no later statement starts.
    if (abortCancelStarted_.exchange(true)) return;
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

// Messages wait for a question the front end has open.
void Generation::say(const std::string& title, const std::string& prompt) {
    waitWhileHeld();
    fe_.ask(title, prompt, Buttons::Ok);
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
        fe_.reportError(e, FrontEnd::ErrorKind::CleanUp);
        deferredMessages_.push_back("An error happened. Error No: " + std::to_string(e.number()) + " " +
                                    e.description());
    }
}

void Generation::work() {
    const RunRequest& r = request_;
    std::unique_ptr<ScriptReader> file;  // "file number 1"
    try {
        setConnection(factory_());
        cnnDB->Open(trimmedBlanks(r.source), trimmedBlanks(r.user), trimmedBlanks(r.password));
        keepsTableChanges_ = !cnnDB->RollsBackTableChanges();
        if (keepsTableChanges_) {
            try {
                tablesAtStart_ = cnnDB->ListTables();
                tablesListed_ = true;
            } catch (const Error& e) {
                listError_ = e.description();
            }
        }
        file = std::make_unique<ScriptReader>(r.scriptPath);

        if (!blnCancel) {
            progressValue_ = 0;
            progressMax_ = static_cast<double>(file->length());
            const bool pipelining = r.pipeline && cnnDB->BatchesSafe();
            cnnDB->BeginTrans();
            intTransOpen = 1;
            fe_.runBusy();

            double progress = 0;
            for (;;) {
                checkpoint();
                if (blnCancel || file->atEnd()) break;
                const std::string_view line = file->next();
                linesRead_.store(file->lineNumber(), std::memory_order_relaxed);
                progress += static_cast<double>(countChars(line));
                progressValue_.store(progress, std::memory_order_relaxed);
                std::string_view table;
                switch (classifyLine(line, &table)) {
                case LineKind::Directive:
                    sendPending();  // the probe must see the lines before it
                    ReplaceExistingTable(std::string(table), file->lineNumber(), line);
                    break;
                case LineKind::Comment:
                    break;
                case LineKind::Statement:
                    if (pipelining && line.size() < kBatchBytes && joinableLine(line)) {
                        pending_.push_back({std::string(line), file->lineNumber()});
                        pendingBytes_ += line.size();
                        if (pending_.size() >= kBatchLines || pendingBytes_ >= kBatchBytes) sendPending();
                    } else {
                        sendPending();
                        runStatement(line, file->lineNumber());
                    }
                    break;
                }
            }
            sendPending();
        }

        checkpoint();
        if (intTransOpen != 0) {
            if (blnCancel) {
                // Stopped, but an earlier rollback failed: never commit a stopped run.
                cnnDB->RollbackTrans();
            } else {
                cnnDB->CommitTrans();
                committed_ = true;
            }
            intTransOpen = 0;
            fe_.runIdle();
        }
        file.reset();
        if (!committed_) collectKeptChanges();
        cnnDB->Close();
        setConnection(nullptr);
        for (const std::string& m : deferredMessages_) say("", m);
        if (committed_) {
            // An Abort that came while the commit ran is too late; the commit stands.
            say(kSuccessTitle, abortRequested_ ? std::string(kSuccess) + "; the Abort came after the commit" : kSuccess);
        } else if (keptSomething()) {
            say("", keptChangesText());
        }
    } catch (const Error& e) {
        failRun(e, file);
    } catch (const std::exception& e) {
        failRun(Error(err::DatabaseError, e.what()), file);
    }
    blnReplaceAll = false;
    blnCancel = false;
    fe_.runFinished();
}

void Generation::runStatement(std::string_view line, std::uint64_t lineNumber) {
    try {
        cnnDB->Execute(line);
    } catch (const Error& e) {
        // Some databases commit the lines before a table statement that then
        // fails; what the failing line itself did shows in the table lists.
        noteSelfCommit(lineNumber - 1, true);
        throw atLine(e, lineNumber, line);
    }
    statements_.store(++statementCount_, std::memory_order_relaxed);
    if (!changesOnlyRows(line)) noteSelfCommit(lineNumber, false);
}

// The text only decides whether to ask; the database says whether it committed.
void Generation::noteSelfCommit(std::uint64_t lineNumber, bool lineFailed) {
    if (!keepsTableChanges_ || intTransOpen != 1) return;
    try {
        // A transaction the database rolled back after an error was not committed.
        if (lineFailed && !cnnDB->TransactionIntact()) return;
        const std::optional<bool> open = cnnDB->TransactionOpen();
        if (open && !*open) committedThrough_ = std::max(committedThrough_, lineNumber);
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

std::string Generation::keptChangesText() const {
    std::string text = describeKeptChanges(committedThrough_, keptChanges_);
    if (!listError_.empty())
        text += " The tables could not be listed to name those it created or dropped: " + listError_;
    return text;
}

// Sends the waiting lines in one call, unless the run is stopping.
void Generation::sendPending() {
    if (pending_.empty()) return;
    checkpoint();
    if (!blnCancel) {
        std::vector<std::string_view> texts;
        texts.reserve(pending_.size());
        for (const PendingLine& p : pending_) texts.push_back(p.text);
        try {
            cnnDB->MarkTransaction();  // to tell, if the call fails, whether it took the transaction with it
            batches_.fetch_add(1, std::memory_order_relaxed);
            cnnDB->ExecuteBatch(texts);
            statementCount_ += pending_.size();
            statements_.store(statementCount_, std::memory_order_relaxed);
        } catch (const Error& e) {
            if (abortRequested_) throw;
            findFailingLine(e);
        }
    }
    pending_.clear();
    pendingBytes_ = 0;
}

// A call of several lines failed, and the driver does not say which line.
// After a run-time error it has undone just that call: the lines are run
// again one by one, exactly as without batching, and the first that fails
// stops the run as it would have. After an error that ended the transaction
// (the server could not parse the call), the run is lost anyway; the lines
// are tried one by one only to find the one whose own failure ends the
// transaction again, and the run fails with that line's own error.
void Generation::findFailingLine(const Error& batchError) {
    const PendingLine& first = pending_.front();
    const PendingLine& last = pending_.back();
    const std::string range = "Lines " + std::to_string(first.number) + " to " + std::to_string(last.number);
    if (batchError.number() == err::BatchResults) throw Error(batchError.number(), range + ": " + batchError.description());
    const bool intact = cnnDB->TransactionIntact();
    for (const PendingLine& p : pending_) {
        try {
            cnnDB->Execute(p.text);
            if (intact) statements_.store(++statementCount_, std::memory_order_relaxed);
        } catch (const Error& e) {
            if (abortRequested_) throw;
            if (intact || !cnnDB->TransactionIntact()) throw atLine(e, p.number, p.text);
        }
    }
    if (!intact)
        throw Error(batchError.number(), range + " (sent together; the failing line could not be found): " +
                                             batchError.description());
}

// Undoes and releases everything first, so no lock is held while the user
// reads the message; every step is tried even when an earlier one fails, and
// nothing is ever committed here.
void Generation::failRun(const Error& e, std::unique_ptr<ScriptReader>& file) {
    waitWhileHeld();
    // A statement cancelled by an Abort fails; the Abort is what happened.
    const bool aborted = abortRequested_;
    abortPending_ = false;
    std::vector<Error> cleanupErrors;
    file.reset();
    const bool transactionWasOpen = intTransOpen == 1;
    if (aborted) abortRollback();
    if (intTransOpen == 1) {
        try {
            cnnDB->RollbackTrans();
        } catch (const Error& r) {
            cleanupErrors.push_back(r);
        }
        fe_.runIdle();
        intTransOpen = 0;
    }
    collectKeptChanges();
    if (transactionWasOpen) {
        try {
            cnnDB->Close();
        } catch (const Error& c) {
            cleanupErrors.push_back(c);
        }
    }
    setConnection(nullptr);

    if (!aborted) {
        fe_.reportError(e, FrontEnd::ErrorKind::Run);
        FailureMessage m = runFailureMessage(e.number(), e.description());
        if (keptSomething()) m.prompt += "\n\n" + keptChangesText();
        say(m.title, m.prompt);
    } else if (keptSomething()) {
        say("", keptChangesText());
    }
    for (const std::string& m : deferredMessages_) say("", m);
    for (const Error& c : cleanupErrors) {
        fe_.reportError(c, FrontEnd::ErrorKind::CleanUp);
        const FailureMessage cm = runFailureMessage(c.number(), c.description());
        say(cm.title, cm.prompt);
    }
}

// Makes room for a table the script is about to create. Passes no error on
// (a missing table is the normal case and stays silent), except when the
// database has ended the run's transaction: the run must not go on without it.
void Generation::ReplaceExistingTable(const std::string& name, std::uint64_t lineNumber, std::string_view line) {
    std::optional<Error> fatal;
    bool dropping = false;
    try {
        // Only work already done can be lost behind the run's back.
        if (statementCount_ > 0 || blnReplaceAll) cnnDB->MarkTransaction();
        cnnDB->Execute(probeStatement(name), RowLimit::One);
        if (blnReplaceAll) return;

        waitWhileHeld();
        const Answer answer = fe_.askReplace(
            name, "Table " + name + " already exists. Do you want to replace it? If click Yes, all " + name +
                      "  related tables will be replaced." +
                      (keepsTableChanges_ ? std::string(kNoUndoSentence) : std::string()));
        if (abortRequested_) return;  // the Abort rolls back
        if (answer == Answer::Yes) {
            blnReplaceAll = true;
            dropping = true;
            cnnDB->Execute("drop table " + name);
            const std::optional<std::string> prefix = dimensionTablePrefix(name);
            if (!prefix)
                throw Error(err::InvalidArgument, "Invalid procedure call or argument: the table name \"" + name +
                                                      "\" is shorter than five characters, so it has no dimension "
                                                      "tables");
            // Ends at the first drop that fails, normally a table that does not exist.
            for (std::int16_t counter = 1;; ++counter) {
                const std::string dim = *prefix + std::to_string(counter);
                cnnDB->Execute("drop table " + dim);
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
        if (dropping) noteSelfCommit(lineNumber, false);
        if (abortRequested_) return;  // a statement cancelled by the Abort
        const Error here = atLine(e, lineNumber, line);
        if (!blnCancel && intTransOpen == 1 && !cnnDB->TransactionIntact()) {
            const std::string why =
                " (the database ended the run's transaction after this error, so the run cannot go on; nothing "
                "of it is committed)";
            fatal = Error(e.number(), here.description() + why);
            fatal->at(lineNumber, e.description() + why);
        } else if (e.number() != err::TableNotFound) {
            fe_.reportError(here, FrontEnd::ErrorKind::Replacement);
            say("", "Error: " + std::to_string(e.number()) + "  " + here.description());
        }
    } catch (const std::exception& e) {
        say("", "Error: " + std::to_string(err::DatabaseError) + "  " +
                    atLine(Error(err::DatabaseError, e.what()), lineNumber, line).description());
    }
    if (fatal) throw *fatal;
}

}  // namespace dbgen
