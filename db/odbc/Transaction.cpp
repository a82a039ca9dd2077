#include "db/odbc/OdbcConnection.h"

#include <sqlext.h>

#include <algorithm>
#include <functional>

namespace dbgen::odbc {
namespace {

bool said(const Error& e, const std::function<bool(const DiagRecord&)>& words) {
    return words && std::any_of(e.records().begin(), e.records().end(), words);
}

}  // namespace

void OdbcConnection::BeginTrans() {
    requireOpen("BeginTrans");
    check(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                            SQL_IS_UINTEGER),
          dbc_, "BeginTrans");
    endTransaction();
    inTransaction_ = true;
    opening_.sessionAsOpened = false;
    forgetAnswers();
}

bool OdbcConnection::BeginReadOnlyTrans() {
    BeginTrans();
    if (traits_.beginReadOnly.empty()) return false;
    Execute(traits_.beginReadOnly, RowLimit::All);
    undoReadOnly_ = !traits_.endReadOnly.empty();
    return true;
}

void OdbcConnection::CommitTrans() {
    requireOpen("CommitTrans");
    ownEndSent_ = true;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        const Diagnostics recs = rc == SQL_INVALID_HANDLE ? Diagnostics{} : readDiagnostics(SQL_HANDLE_DBC, dbc_.get());
        Error e = lostIfDead(rc == SQL_INVALID_HANDLE ? Error(err::DatabaseError, Why::InvalidHandle, {"CommitTrans"})
                                                      : makeError(recs, "CommitTrans", traits_));
        if (traits_.commitRefused && traits_.commitRefused(e, recs, askingAfterFailure())) transactionEnded_ = true;
        // The driver refused the commit itself and still counts its
        // transaction open: the database is asked what it holds.
        commitRefused_ = !traits_.refusedCommitProbe.empty() && !recs.empty() && e.number() != err::ConnectionLost;
        commitRecords_ = recs;
        throw e;
    }
    endTransaction();
    // A driver may report a commit as done on a connection that is already
    // lost; where the database can say what became of the commit, it is
    // asked. Elsewhere the driver's success is the server's answer.
    if (traits_.outcomeQuery && connectionDead())
        throw Error(err::ConnectionLost, Why::CommitLost);
}

void OdbcConnection::RollbackTrans() {
    if (unusable_) {
        dropConnection();
        endTransaction();
        return;
    }
    requireOpen("RollbackTrans");
    ownEndSent_ = true;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_INVALID_HANDLE) {
        const Diagnostics recs = readDiagnostics(SQL_HANDLE_DBC, dbc_.get());
        // Answers of a failed call still wait on the connection: nothing more
        // runs on it, and the server rolls back what it held when it closes.
        if (traits_.outOfSync && std::any_of(recs.begin(), recs.end(), traits_.outOfSync)) {
            unusable_ = true;
            dropConnection();
            endTransaction();
            return;
        }
        const bool alreadyGone =
            traits_.alreadyRolledBack && std::any_of(recs.begin(), recs.end(), traits_.alreadyRolledBack);
        if (!alreadyGone) throw lostIfDead(makeError(recs, "RollbackTrans", traits_));
        // The driver still counts the transaction as open and would refuse
        // to disconnect: give it one to end.
        Handle st(SQL_HANDLE_STMT);
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), st.receive()))) {
            if (SQL_SUCCEEDED(SQLExecDirect(st.get(), sqlText("begin"), SQL_NTS)))
                SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
        }
    } else {
        check(rc, dbc_, "RollbackTrans");
    }
    endTransaction();
    if (undoReadOnly_) {
        undoReadOnly_ = false;
        const Handle st = allocate(SQL_HANDLE_STMT, dbc_, "RollbackTrans", traits_);
        check(SQLExecDirect(st.get(), sqlText(traits_.endReadOnly), SQL_NTS), st, "RollbackTrans");
    }
}

void OdbcConnection::Close() {
    if (unusable_) {
        dropConnection();
        return;
    }
    requireOpen("Close");
    freeStatement();
    SQLRETURN rc = SQLDisconnect(dbc_.get());
    if (!SQL_SUCCEEDED(rc)) {
        // An open transaction blocks the disconnect; closing means abandoning it.
        SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
        inTransaction_ = false;
        rc = SQLDisconnect(dbc_.get());
    }
    check(rc, dbc_, "Close");
    connected_ = false;
}

// With run(): either the statement sees cancelled_ before it starts, or
// this sees it running. The mutex keeps its handle from being freed meanwhile.
void OdbcConnection::Cancel() {
    cancelled_ = true;
    std::lock_guard<std::mutex> lock(cancelMutex_);
    if (const SQLHSTMT st = running_.load()) SQLCancel(st);
}

bool OdbcConnection::ReadOnly() {
    requireOpen("ReadOnly");
    if (opening_.asked && opening_.sessionAsOpened) return opening_.readOnly;
    return !traits_.readOnlyQuery.empty() && ask(traits_.readOnlyQuery) == "1";
}

// A pooler that hands every statement to another server session ends the
// client's connection once a statement leaves a transaction open; the second
// statement finds it gone.
void OdbcConnection::VerifyTransaction() {
    if (!traits_.checkPoolerKeepsTransaction || !inTransaction_) return;
    for (int i = 0; i < 2; ++i) {
        try {
            ask("select 1");
        } catch (const Error&) {
            if (connectionDead())
                throw Error(err::ConnectionLost, traits_.lostInOpenTransaction);
            throw;
        }
    }
    // The check's own transaction: the run's begins with its first line.
    check(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK), dbc_, "BeginTrans");
}

void OdbcConnection::Savepoint() {
    requireOpen("Savepoint");
    if (traits_.savepointSet.empty()) return;
    startProof();  // never inside the savepoint, which would undo it
    runInternal(withMark(traits_.savepointSet, mark_));
    savepointSet_ = true;
}

void OdbcConnection::ReleaseSavepoint() {
    requireOpen("ReleaseSavepoint");
    if (!savepointSet_) return;
    savepointSet_ = false;
    runInternal(withMark(traits_.savepointRelease, mark_));
}

bool OdbcConnection::MarkTransaction() {
    requireOpen("Savepoint");
    return !traits_.lineMarkSet.empty() && ranUnless(traits_.lineMarkSet, traits_.lineMarkRefused);
}

bool OdbcConnection::TransactionMarkKept() {
    requireOpen("ReleaseSavepoint");
    return ranUnless(traits_.lineMarkRelease, traits_.lineMarkGone);
}

// False where the database refused the statement in these words; any other
// error of it is the run's own call failing.
bool OdbcConnection::ranUnless(const std::string& sql, const std::function<bool(const DiagRecord&)>& words) {
    try {
        runInternal(withMark(sql, mark_));
    } catch (const Error& e) {
        if (unusable_ || !said(e, words)) throw;
        return false;
    }
    return true;
}

void OdbcConnection::RollbackToSavepoint() {
    requireOpen("RollbackToSavepoint");
    if (traits_.rollbackToSavepoint.empty()) return;
    try {
        if (!savepointSet_) throw Error(err::DatabaseError, Why::NoSavepoint);
        savepointSet_ = false;
        for (const std::string& sql : traits_.rollbackToSavepoint) runInternal(withMark(sql, mark_));
    } catch (const Error& e) {
        transactionEnded_ = true;
        throw Error(e.number(), Why::SavepointLost).wrap(e);
    }
}

std::string OdbcConnection::CommitToken() {
    if (!traits_.refusalContextQuery.empty() && inTransaction_) {
        const std::optional<std::string> context = ask(traits_.refusalContextQuery);
        if (!context) throw Error(err::DatabaseError, Why::NoQueryRow, {traits_.refusalContextQuery});
        refusalContext_ = *context;
    }
    if (traits_.commitTokenQuery.empty() || !inTransaction_) return {};
    const std::optional<std::string> token = ask(traits_.commitTokenQuery);
    // An answer no outcome query can be made of would leave the commit's
    // outcome unaskable: the run ends before it.
    if (!token || (traits_.outcomeQuery && traits_.outcomeQuery(*token).empty()))
        throw Error(err::DatabaseError, Why::NoTransactionName);
    return *token;
}

Connection::Outcome OdbcConnection::CommitOutcome(const std::string& token) {
    if (commitRefused_) return refusedCommitOutcome();
    std::string query = OutcomeQuery(token);
    if (query.empty()) return Outcome::Unknown;
    // Where the server cannot tell, any answer but a status will do.
    const std::string elsewhere = kOutcomeElsewhere;
    for (std::size_t at = query.find(elsewhere); at != std::string::npos; at = query.find(elsewhere, at))
        query.replace(at, elsewhere.size(), "elsewhere");
    const std::optional<std::string> status = askAfterFailure(query);
    if (status == "committed") return Outcome::Committed;
    if (status == "aborted") return Outcome::RolledBack;
    if (status == "in progress") return Outcome::Open;
    return Outcome::Unknown;  // too old to tell, or not asked
}

// Open: the database still runs the transaction, so the commit never took
// place. Where the database ended it by itself, what it said before the
// commit and of the commit may tell it rolled back; otherwise unknown.
Connection::Outcome OdbcConnection::refusedCommitOutcome() {
    commitRefused_ = false;
    const Handle st = allocate(SQL_HANDLE_STMT, dbc_, "CommitTrans", traits_);
    if (SQL_SUCCEEDED(SQLExecDirect(st.get(), sqlText(traits_.refusedCommitProbe), SQL_NTS))) {
        // The probe began a transaction of its own, which the driver takes for its own.
        SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
        endTransaction();
        return traits_.endedRefusalRolledBack && traits_.endedRefusalRolledBack(refusalContext_, commitRecords_)
                   ? Outcome::RolledBack
                   : Outcome::Unknown;
    }
    const Diagnostics recs = readDiagnostics(SQL_HANDLE_STMT, st.get());
    if (traits_.stillInTransaction && std::any_of(recs.begin(), recs.end(), traits_.stillInTransaction))
        return Outcome::Open;
    return Outcome::Unknown;
}

// Asked at the connect: a node of a cluster stays one whatever a script
// sets in its session.
bool OdbcConnection::ClusterNode() { return connected_ && opening_.asked && opening_.clusterNode; }

std::string OdbcConnection::OutcomeQuery(const std::string& token) const {
    if (token.empty() || !traits_.outcomeQuery) return {};
    return traits_.outcomeQuery(token);
}

bool OdbcConnection::connectionDead() {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)) &&
           dead == SQL_CD_TRUE;
}

// A failure on a connection the driver now knows to be dead says so.
Error OdbcConnection::lostIfDead(const Error& e) {
    if (e.number() == err::ConnectionLost || !connected_ || !connectionDead()) return e;
    return Error(err::ConnectionLost, Why::LostAfter).wrap(e).diagnosticOf(e);
}

// Leaves the server without a word more than the driver's goodbye; the
// server rolls back what the connection held open.
void OdbcConnection::dropConnection() {
    if (!connected_) return;
    freeStatement();
    SQLDisconnect(dbc_.get());
    connected_ = false;
    inTransaction_ = false;
}

void OdbcConnection::endTransaction() {
    inTransaction_ = false;
    transactionEnded_ = false;
    commitRefused_ = false;
    savepointSet_ = false;
    proven_ = false;
    rolledBack_ = false;
    journal_.clear();
    journalBytes_ = 0;
    journalDropped_ = false;
}

void OdbcConnection::requireOpen(const char* what) const {
    if (!connected_) throw Error(err::DatabaseError, Why::NotOpen, {what});
}

void OdbcConnection::freeStatement() {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    stmt_.reset();
    textStmt_.reset();
}

}  // namespace dbgen::odbc
