#include "db/odbc/OdbcConnection.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dbgen::odbc {

namespace {

// SQLSTATE classes 21, 22, 23, 42 and 45: a cardinality, data, constraint
// or syntax-and-rule refusal of the statement, or one it raised itself,
// which only a server that answered gives.
bool answeredRefusal(const Diagnostics& recs) {
    if (recs.empty()) return false;
    const std::string c = recs.front().state.substr(0, 2);
    return c == "21" || c == "22" || c == "23" || c == "42" || c == "45";
}

// Turns a driver's own attribute for reading through a cursor on for one
// statement. Turning it back is checked by the caller; after a failure of
// the statement it is tried only, the run ending anyway.
class CursorRead {
public:
    CursorRead(const Handle& dbc, SQLINTEGER attribute, const DatabaseTraits& traits)
        : dbc_(dbc), attribute_(attribute), traits_(traits) {
        if (attribute_ == 0) return;
        SQLINTEGER before = 0;
        check(SQLGetConnectAttr(dbc_.get(), attribute_, &before, SQL_IS_INTEGER, nullptr), dbc_, "Execute", traits_);
        if (before != 0) return;
        check(SQLSetConnectAttr(dbc_.get(), attribute_, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER), dbc_,
              "Execute", traits_);
        changed_ = true;
    }
    void restore() {
        if (!changed_) return;
        changed_ = false;
        check(SQLSetConnectAttr(dbc_.get(), attribute_, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER), dbc_,
              "Execute", traits_);
    }
    ~CursorRead() {
        if (changed_) SQLSetConnectAttr(dbc_.get(), attribute_, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER);
    }
    CursorRead(const CursorRead&) = delete;
    CursorRead& operator=(const CursorRead&) = delete;

private:
    const Handle& dbc_;
    SQLINTEGER attribute_;
    const DatabaseTraits& traits_;
    bool changed_ = false;
};

}  // namespace

SQLHSTMT OdbcConnection::statement(const char* what) {
    if (!stmt_) stmt_ = allocate(SQL_HANDLE_STMT, dbc_, what, traits_);
    return stmt_.get();
}

SQLHSTMT OdbcConnection::statementFor(std::string_view sql, const char* what) {
    if (!textStatementNeeded_ || !traits_.refusedPrepared(sql)) return statement(what);
    if (!textStmt_) {
        Handle h = allocate(SQL_HANDLE_STMT, dbc_, what, traits_);
        check(SQLSetStmtAttr(h.get(), traits_.textStatementAttribute,
                             reinterpret_cast<SQLPOINTER>(traits_.textStatementValue), SQL_IS_UINTEGER),
              h, what);
        textStmt_ = std::move(h);
    }
    return textStmt_.get();
}

void OdbcConnection::Execute(std::string_view sql, RowLimit limit) { executeLine(sql, limit, false); }

// Far from the server each round trip counts: after a table statement
// the run's transaction check rides in the statement's own call, as a
// statement that fails, with the mark, unless the session is as the run
// expects it after such a statement (no transaction open, no autocommit,
// the settings it follows, the count of transaction ends unmoved). Only
// then is nothing asked apart. The driver prepares the statements of a
// call one by one where one of them reads rows, so the check reads none.
// TransactionOpen(), which the caller asks next, decides on the check's
// error.
void OdbcConnection::ExecuteTableStatement(std::string_view sql) { executeLine(sql, RowLimit::All, checkRides()); }

// Table statements sent together: the check rides after the last of them.
void OdbcConnection::ExecuteTableStatements(const std::vector<std::string_view>& statements) {
    executeBatch(statements, checkRides());
}

bool OdbcConnection::checkRides() const {
    return !traits_.checkInCall.empty() && inTransaction_ && !savepointSet_ && opening_.asked;
}

// What the database answered with the last statement holds only until the next.
void OdbcConnection::forgetAnswers() {
    endsAnswer_.reset();
    look_.reset();
    proveEndsNext_ = endsProven_ = false;
}

void OdbcConnection::executeLine(std::string_view sql, RowLimit limit, bool look) {
    requireOpen("Execute");
    opening_.sessionAsOpened = false;
    forgetAnswers();
    if (unusable_) throw Error(err::DatabaseError, Why::UnreadRows);
    if (sql.size() > static_cast<std::size_t>(INT32_MAX))
        throw Error(err::DatabaseError, Why::StatementTooLong);
    if (sql.empty())
        throw Error(err::DatabaseError, Why::EmptyStatement);
    // Drivers cut a statement at a NUL byte; never run a truncated one.
    if (std::memchr(sql.data(), '\0', sql.size()))
        throw Error(err::DatabaseError, Why::NulInStatement);
    if (limit == RowLimit::One) {
        // A probe gets a statement of its own, freed at once: some drivers keep
        // a read lock on the table until the statement is gone, and a drop follows.
        Handle probe = allocate(SQL_HANDLE_STMT, dbc_, "Execute", traits_);
        struct Free {
            Handle& h;
            std::mutex& cancelling;
            ~Free() {
                std::lock_guard<std::mutex> lock(cancelling);
                h.reset();
            }
        } freeProbe{probe, cancelMutex_};
        check(SQLSetStmtAttr(probe.get(), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER),
              probe, "Execute");
        // A driver that reads a whole result at execute time whatever the row
        // limit may have a way to read through a cursor instead.
        CursorRead cursorRead(dbc_, traits_.cursorProbeAttribute, traits_);
        run(probe.get(), traits_.probeSuffix.empty() ? std::string(sql) : std::string(sql) + traits_.probeSuffix);
        cursorRead.restore();
        return;
    }
    startProof();
    std::string& text = batchText_;
    text.assign(sql);
    if (!proof_.empty()) text.append("\n;").append(proof_);
    Look answer;
    if (look) {
        answer.counted = countsEnds();
        text.append("\n;").append(expectedAfterTableStatement(answer.counted));
    }
    try {
        const std::size_t results = run(statementFor(sql, "Execute"), text);
        if (look && results != 2)
            answer.error = Error(err::BatchResults, Why::BatchResultCount, {std::to_string(results), "2"});
    } catch (Error& e) {
        if (look && e.failedStatement() == std::optional<std::size_t>(1)) {
            answer.error = e.notInCall();  // the line ran; the check did not pass
        } else {
            // Under the run's savepoint the caller goes back to it, unless the
            // line ended the transaction.
            if (savepointSet_ && !proofFailed(e)) throw;
            throw afterFailure(e, sql);
        }
    }
    if (look) look_ = std::move(answer);
    remember(sql);
}

// Lines go together only where a failed call's line can be found: by the
// database's count of results before the error, or by running the
// transaction again.
void OdbcConnection::ExecuteBatch(const std::vector<std::string_view>& statements) {
    executeBatch(statements, false);
}

// look: the check after a table statement rides at the end of the last
// call, and TransactionOpen() decides on its error, as after one line.
void OdbcConnection::executeBatch(const std::vector<std::string_view>& statements, bool look) {
    requireOpen("ExecuteBatch");
    opening_.sessionAsOpened = false;
    // The check of the count rides at the end of the last call: where it
    // says no, or the session's limits refuse it, the count is read apart.
    const std::string endsCheck = !look && proveEndsNext_ && countsEnds() && !traits_.endsCheckInCall.empty()
                                      ? endsUnmoved()
                                      : std::string();
    Look answer;
    answer.counted = look && countsEnds();
    const std::string lookCheck = look ? expectedAfterTableStatement(answer.counted) : std::string();
    forgetAnswers();
    if (unusable_) throw Error(err::DatabaseError, Why::UnreadRows);
    if (traits_.lastErrorQuery.empty() && !traits_.replayUndoesCall)
        throw Error(err::DatabaseError, Why::CannotTellFailingLine);
    startProof();
    const std::size_t journalBefore = journal_.size();
    const SQLHSTMT st = statement("ExecuteBatch");
    // Lines that together pass the server's limit go in several calls.
    std::string& text = batchText_;  // its room is kept from call to call
    std::vector<long>& owner = batchOwner_;  // the line of each statement of the call, < 0 the run's own
    for (std::size_t first = 0; first < statements.size();) {
        text.clear();
        owner.clear();
        auto add = [&](std::string_view sql, long line) {
            if (!owner.empty()) text += "\n;";  // a line break ends a trailing "--" comment
            text += sql;
            owner.push_back(line);
        };
        std::size_t end = first;
        for (; end < statements.size(); ++end) {
            const std::size_t grown = text.size() + statements[end].size() + 4;
            if (end > first && maxCall_ != 0 && grown + proof_.size() + endsCheck.size() + lookCheck.size() + 8 > maxCall_)
                break;
            if (end > first && traits_.joinedCallBytes != 0 && grown > traits_.joinedCallBytes) break;
            add(statements[end], static_cast<long>(end));
        }
        const std::size_t linesBytes = text.size();
        if (!proof_.empty()) add(proof_, -1);
        const bool checked = !endsCheck.empty() && end == statements.size();
        if (checked) add(endsCheck, kEndsCheck);
        const bool looked = look && end == statements.size();
        if (looked) add(lookCheck, kEndsCheck);
        std::size_t results = 0;
        try {
            results = run(st, text);
            endsProven_ = checked;
        } catch (Error& e) {
            const bool byCheck = (checked || looked) && e.failedStatement() == std::optional<std::size_t>(owner.size() - 1);
            if (byCheck && looked) {
                answer.error = e.notInCall();  // the lines ran; the check did not pass
            } else if (!(byCheck && (e.saysAnywhere(mark_) || refusedByRule(e)) && !unusable_)) {
                throw callFailed(e, journalBefore, std::string_view(text).substr(0, linesBytes));
            }
            results = owner.size();  // the lines ran; the count is read apart
        }
        if (results != owner.size())
            throw Error(err::BatchResults, Why::BatchResultCount,
                        {std::to_string(results), std::to_string(owner.size())});
        remember(std::string_view(text).substr(0, linesBytes));
        first = end;
    }
    if (look) look_ = std::move(answer);
}

// A failed call's error names the failing line where the database tells it
// by the results before the error (it stops a call at its first failing
// statement and tells that statement's own error). Where it tells nothing,
// the transaction goes back to the state before the call by running its
// earlier calls again in a new one, and the caller runs the call's lines
// one by one to find it.
Error OdbcConnection::callFailed(Error& e, std::size_t journalBefore, std::string_view lines) {
    const std::optional<std::size_t> told = e.failedStatement();
    e.notInCall();
    // Cut short by an Abort: the results read before the cancel still say
    // how many of the call's lines the database finished (all of them where
    // the run's own statement after them was cut).
    if (cancelled_ && told && !batchOwner_.empty() && batchOwner_.front() >= 0) {
        std::size_t finished = static_cast<std::size_t>(batchOwner_.front());
        for (std::size_t i = 0; i < *told && i < batchOwner_.size(); ++i)
            if (batchOwner_[i] >= 0) ++finished;
        return e.inCall(finished);
    }
    if (e.number() == err::ConnectionLost || cancelled_ || unusable_) return e;
    if (traits_.replayUndoesCall) {
        const std::string sent(lines);  // the room of the call's text is reused from here
        Error checked = afterFailure(e, sent, true);
        if (transactionEnded_ || checked.number() == err::LineCommitted || checked.number() == err::LineRolledBack)
            return checked;
        // Too much ran to be kept for running again: the call's lines are told.
        if (journalDropped_) return checked.notUndone();
        journal_.resize(journalBefore);
        try {
            replayJournal();
        } catch (const Error& r) {
            transactionEnded_ = true;
            if (r.number() == err::Cancelled || cancelled_) return r;
            return Error(checked.number(), Why::ReplayFailed).wrap(checked).wrap(r).diagnosticOf(checked);
        }
        return checked;
    }
    if (!(told && *told < batchOwner_.size() && batchOwner_[*told] >= 0)) return e.notUndone();
    const auto line = static_cast<std::size_t>(batchOwner_[*told]);
    if (traits_.quotedCallCut) {
        for (DiagRecord& r : e.records())
            if (const std::optional<std::string> cut = traits_.quotedCallCut(r.message)) r.message = *cut;
    }
    return e.inCall(line);
}

// Begins the proof of the run's transaction, once per transaction.
void OdbcConnection::startProof() {
    // What runs after the rollback of a failed line would run in a new
    // transaction of its own.
    if (rolledBack_)
        throw Error(err::DatabaseError, Why::RolledBackAfterFailure);
    if (proven_ || traits_.transactionStart.empty() || !inTransaction_) return;
    run(statement("Execute"), withMark(traits_.transactionStart, mark_));
    proof_ = withMark(traits_.transactionProof, mark_);
    proven_ = true;
}

bool OdbcConnection::proofFailed(const Error& e) const {
    return proven_ && e.saysAnywhere("\"" + mark_ + ":");
}

// A call of the script's lines failed in a proven transaction: the
// transaction is over either way (the database aborts it at an error), so
// it is rolled back at once and the database asked what became of it. A
// line that ended it by itself is told so, with what the database kept.
// `lines`: the call's text without the proof, which is probed for whether
// it parses where `probeParse` says so or the proof's text shows in the
// error (the line left a quote open, and the proof is not to blame).
Error OdbcConnection::afterFailure(Error& e, std::string_view lines, bool probeParse) {
    if (!proven_ || e.number() == err::ConnectionLost || cancelled_ || unusable_) return e;
    rolledBack_ = true;
    const bool byProof = proofFailed(e);
    proven_ = false;
    const auto rollBack = [&]() -> std::optional<Error> {
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
        if (SQL_SUCCEEDED(rc)) return std::nullopt;
        transactionEnded_ = true;
        const Error r = lostIfDead(rc == SQL_INVALID_HANDLE ? Error(err::DatabaseError, Why::InvalidHandle, {"RollbackTrans"})
                                                            : makeError(readDiagnostics(SQL_HANDLE_DBC, dbc_.get()),
                                                                        "RollbackTrans", traits_));
        return Error(r.number(), Why::RollbackAfterFailed).wrap(e).wrap(r).diagnosticOf(e);
    };
    if (std::optional<Error> failed = rollBack()) return *failed;
    // The proof's error tells it; after a line's own error the database is asked.
    bool committed = false;
    if (byProof) {
        committed = e.saysAnywhere("\"" + mark_ + ":yes");
    } else {
        try {
            committed = ask(withMark(traits_.keptQuery, mark_)).value_or("") == "yes";
        } catch (const Error& q) {
            transactionEnded_ = true;
            return Error(q.number(), Why::KeptUnknown).wrap(e).wrap(q).diagnosticOf(e);
        }
    }
    if (committed) {
        transactionEnded_ = true;
        Error out(err::LineCommitted, Why::LineCommittedItself);
        if (!byProof) out.diagnostic(e.sqlState(), e.nativeError());
        return out;
    }
    if (byProof) {
        transactionEnded_ = true;
        return Error(err::LineRolledBack, Why::LineRolledBackItself);
    }
    const bool proofInError = e.saysAnywhere(mark_);
    if (traits_.parseProbe.empty() || !(probeParse || proofInError)) return e;
    // A text the database cannot parse runs nothing: the probe's own error
    // comes first where the lines parse, theirs where they do not.
    std::optional<Error> own;
    try {
        run(statement("Execute"), withMark(traits_.parseProbe, mark_) + "\n;" + std::string(lines));
    } catch (const Error& p) {
        if (p.number() == err::Cancelled || cancelled_) throw;
        if (!p.saysAnywhere(mark_)) own = p;
    }
    if (std::optional<Error> failed = rollBack()) return *failed;
    if (!own) return e;
    own->notInCall().ranNothing();
    return *own;
}

// The new transaction of a failed call's search for its line: everything
// the run's transaction had done before the call, done again.
void OdbcConnection::replayJournal() {
    rolledBack_ = false;
    startProof();
    const SQLHSTMT st = statement("Execute");
    for (const std::string& text : journal_) {
        std::string& call = batchText_;
        call.assign(text);
        if (!proof_.empty()) call.append("\n;").append(proof_);
        run(st, call);
    }
}

// What ran in the transaction, for a database whose failed call is undone
// by running it again; a huge script keeps its flat memory instead, and a
// failed call then names its lines.
void OdbcConnection::remember(std::string_view sql) {
    if (!traits_.replayUndoesCall || !inTransaction_ || journalDropped_) return;
    journalBytes_ += sql.size();
    if (journalBytes_ > kJournalBytes) {
        journalDropped_ = true;
        journal_.clear();
        journal_.shrink_to_fit();
        return;
    }
    journal_.emplace_back(sql);
}

// Runs one text and reads every result it gives, so that nothing is left
// on the connection for the next call to trip over; the first error stops
// the reading (the database ran nothing after it) and is thrown with the
// number of results read before it. The handle is registered for
// Cancel() while it runs.
std::size_t OdbcConnection::run(SQLHSTMT st, std::string_view sql) {
    running_ = st;
    if (cancelled_) {
        running_ = SQL_NULL_HANDLE;
        throw Error(err::Cancelled, Why::NotRunAborted);
    }
    if (unusable_) {
        running_ = SQL_NULL_HANDLE;
        throw Error(err::DatabaseError, Why::NotRunUnreadRows);
    }
    SQLRETURN rc = SQLExecDirect(st, sqlText(sql), static_cast<SQLINTEGER>(sql.size()));
    // A server that runs a call's later statements while their results are
    // read can still be told to stop one of them until then.
    std::size_t results = 0;
    for (;;) {
        if (!(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)) {
            running_ = SQL_NULL_HANDLE;
            Error e = callError(st, rc, results);
            SQLFreeStmt(st, SQL_CLOSE);
            throw e.inCall(results);
        }
        ++results;
        rc = SQLMoreResults(st);
        if (rc == SQL_NO_DATA) break;
    }
    running_ = SQL_NULL_HANDLE;
    odbc::check(SQLFreeStmt(st, SQL_CLOSE), SQL_HANDLE_STMT, st, "Execute", traits_);
    return results;
}

// The error of the statement after `passed` results. A driver that tells
// a later statement's error without its state and number gets them from
// the server, on the same connection before anything else runs.
Error OdbcConnection::callError(SQLHSTMT st, SQLRETURN rc, std::size_t passed) {
    if (rc == SQL_INVALID_HANDLE) return Error(err::DatabaseError, Why::InvalidHandle, {"Execute"});
    Diagnostics recs = readDiagnostics(SQL_HANDLE_STMT, st);
    // A driver that says a call failed may still hold results of it (it ran,
    // and the answer was lost): read and dropped, so that the next statement
    // does not find them. After a statement's own error there are none.
    if (traits_.outOfSync)
        for (int more = 0; more < 1'000'000 && SQL_SUCCEEDED(SQLMoreResults(st)); ++more) {
        }
    if (traits_.outOfSync && std::any_of(recs.begin(), recs.end(), traits_.outOfSync)) {
        // Nothing more runs on this connection, not even a rollback, which
        // would wait for ever: the server undoes the transaction when the
        // connection closes.
        transactionEnded_ = true;
        unusable_ = true;
        const Error e = makeError(recs, "Execute", traits_);
        return Error(e.number(), Why::UnreadRowsAfter).wrap(e);
    }
    if (passed > 0 && !traits_.lastErrorQuery.empty() && !recs.empty() && recs.front().native == 0) {
        SQLFreeStmt(st, SQL_CLOSE);
        const std::vector<std::string> row = queryRow(traits_.lastErrorQuery, 2);
        if (row.size() == 2 && !row[1].empty() && row[1] != "0") {
            recs.front().state = row[0];
            recs.front().native = static_cast<std::int32_t>(std::strtol(row[1].c_str(), nullptr, 10));
        }
    }
    for (const DiagRecord& r : recs)
        if (r.state.compare(0, 2, "40") == 0) transactionEnded_ = true;  // the database rolled back
    // A statement the database refused for its text or its data is the
    // database's answer: asking whether the connection died (a round trip
    // on some drivers) would tell nothing. The next call finds a dead one.
    Error e = answeredRefusal(recs) ? makeError(recs, "Execute", traits_)
                                    : lostIfDead(makeError(recs, "Execute", traits_));
    // A statement refused for a privilege (class 28) is its line's error,
    // not a refused login.
    if (e.number() == err::LoginRefused) {
        return e.renumber(err::DatabaseError);
    }
    return e;
}

// A statement of the run's own (a savepoint), on the run's statement handle.
void OdbcConnection::runInternal(const std::string& sql) {
    forgetAnswers();
    run(statement("Savepoint"), sql);
    remember(sql);
}

}  // namespace dbgen::odbc
