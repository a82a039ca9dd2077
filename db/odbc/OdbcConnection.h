#pragma once
// unixODBC implementation of Connection. It names no database: what a
// database needs beyond ODBC comes from its module's DatabaseTraits, chosen
// once from the driver the data source names and confirmed by the driver's
// own name after the connect. Every call's answer goes through the gateway.
//
// Its parts: Connect.cpp (opening, with the run's own settings), Calls.cpp
// (statements and joined calls, the run's savepoints), Transaction.cpp
// (begin, commit, rollback, close, cancel and what a commit became),
// Queries.cpp (the run's own questions and the catalog).
#include "db/Connection.h"
#include "db/Databases.h"
#include "db/odbc/Gateway.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dbgen::odbc {

// The server refused a statement of the program's own by a rule (a
// session's limit, an access rule), not by a failure.
bool refusedByRule(const Error& e);

class OdbcConnection final : public Connection {
public:
    ~OdbcConnection() override;

    void Open(const std::string& source, const std::string& user, const std::string& password) override;
    void BeginTrans() override;
    void Execute(std::string_view sql, RowLimit limit) override;
    void CommitTrans() override;
    void RollbackTrans() override;
    void Close() override;
    void Cancel() override;
    bool TransactionIntact() override { return !transactionEnded_; }
    bool RollsBackTableChanges() const override { return rollsBackTableChanges_; }
    SqlDialect Dialect() const override { return traits_.dialect; }
    bool DialectFollowsLines() const override { return traits_.followSettings != nullptr; }
    bool InProcess() const override { return traits_.inProcess; }
    JoinKinds LinesJoinable() const override { return tuned_ ? traits_.joins : JoinKinds::None; }
    std::size_t JoinedCallBytes() const override { return traits_.joinedCallBytes; }
    void Savepoint() override;
    void ReleaseSavepoint() override;
    bool MarkTransaction() override;
    bool TransactionMarkKept() override;
    void RollbackToSavepoint() override;
    void ExecuteBatch(const std::vector<std::string_view>& statements) override;
    void ExecuteTableStatement(std::string_view sql) override;
    void ExecuteTableStatements(const std::vector<std::string_view>& statements) override;
    void ProveEndsInNextCall() override { proveEndsNext_ = true; }
    bool ReadOnly() override;
    void VerifyTransaction() override;
    std::string CommitToken() override;
    Outcome CommitOutcome(const std::string& token) override;
    bool ClusterNode() override;
    std::string OutcomeQuery(const std::string& token) const override;
    Catalog ListTables() override;
    Catalog ListSchemas(const std::vector<std::string>& schemas) override;
    std::optional<bool> TransactionOpen() override;
    void CheckTransactionEnds() override;
    bool Autocommits() const override { return autocommits_; }
    bool BeginReadOnlyTrans() override;

private:
    // Connect.cpp
    void connectAs(const DatabaseTraits& traits, const std::string& source, bool isConnString,
                   const std::string& user, const std::string& password);
    void connect(const std::string& connString, const std::string& name, const std::string& user,
                 const std::string& password);
    void allocateConnection();
    void setTimeouts(const std::string& source, bool isConnString);

    // Calls.cpp
    // The transaction check that rode in a line's call (ExecuteTableStatement).
    struct Look {
        bool counted = false;  // the count of transaction ends checked too
        std::optional<Error> error;  // none: the session is as expected
    };
    void executeLine(std::string_view sql, RowLimit limit, bool look);
    void executeBatch(const std::vector<std::string_view>& statements, bool look);
    bool checkRides() const;
    void forgetAnswers();
    std::size_t run(SQLHSTMT st, std::string_view sql);
    Error callError(SQLHSTMT st, SQLRETURN rc, std::size_t passed);
    Error callFailed(Error& e, std::size_t journalBefore, std::string_view lines);
    void startProof();
    bool proofFailed(const Error& e) const;
    bool ranUnless(const std::string& sql, const std::function<bool(const DiagRecord&)>& words);
    Error afterFailure(Error& e, std::string_view lines, bool probeParse = false);
    void replayJournal();
    void remember(std::string_view sql);
    void runInternal(const std::string& sql);
    SQLHSTMT statement(const char* what);
    SQLHSTMT statementFor(std::string_view sql, const char* what);

    // Transaction.cpp
    Outcome refusedCommitOutcome();
    bool connectionDead();
    Error lostIfDead(const Error& e);
    void dropConnection();
    void endTransaction();
    void requireOpen(const char* what) const;
    void freeStatement();

    // Queries.cpp
    template <typename Call>
    std::vector<CatalogObject> catalogRows(Call call, const std::array<SQLUSMALLINT, 4>& columns);
    std::optional<std::string> ask(const std::string& sql, std::string* label = nullptr);
    std::vector<std::optional<std::string>> askRow(const std::string& sql, SQLSMALLINT columns,
                                                   std::string* label = nullptr);
    std::string transactionQuestion(bool counted) const;
    std::string expectedAfterTableStatement(bool counted) const;
    std::string endsUnmoved() const;
    void askOpening();
    std::optional<std::string> askAfterFailure(const std::string& sql);
    std::vector<std::string> queryRow(const std::string& sql, SQLSMALLINT columns);
    void followSettings(const std::string& settings);
    void exec(const std::string& sql, const char* what);
    Catalog listCatalog(const std::string& schemas);
    Catalog catalogListing(const std::string& schemas);
    QueryFunction askingAfterFailure() {
        return [this](const std::string& sql) { return askAfterFailure(sql); };
    }

    void check(SQLRETURN rc, const Handle& h, const char* what) const { odbc::check(rc, h, what, traits_); }

    Handle env_{SQL_HANDLE_ENV};
    Handle dbc_{SQL_HANDLE_DBC};
    Handle stmt_{SQL_HANDLE_STMT};  // the run's statements; freed under cancelMutex_
    // Lines the driver would send through a protocol the server refuses
    // them in go on a statement of their own that makes it send text.
    Handle textStmt_{SQL_HANDLE_STMT};
    bool textStatementNeeded_ = false;
    bool connected_ = false;
    DatabaseTraits traits_;
    bool tuned_ = false;         // connected with the run's own traits_.connectSettings
    bool savepointSet_ = false;  // the run's mark stands now
    // The run's transaction, where the database can prove it: begun with
    // the proof, the proof each call carries, and what ran in it.
    bool proven_ = false;
    bool rolledBack_ = false;  // ... and rolled back after a failed line
    std::string proof_;
    std::vector<std::string> journal_;
    std::size_t journalBytes_ = 0;
    bool journalDropped_ = false;
    static constexpr std::size_t kJournalBytes = std::size_t{256} << 20;
    const std::string mark_;
    std::string batchText_;
    std::vector<long> batchOwner_;
    std::size_t maxCall_ = 0;  // bytes a call may hold; 0: no limit known
    bool undoReadOnly_ = false;  // where read-only is the connection's, not the transaction's
    static constexpr SQLUINTEGER kLoginTimeout = 20, kConnectionTimeout = 60;
    SQLUINTEGER loginTimeout_ = kLoginTimeout;
    bool inTransaction_ = false;
    bool rollsBackTableChanges_ = true;
    bool transactionEnded_ = false;
    bool commitRefused_ = false;  // the driver refused the commit: CommitOutcome asks the database
    Diagnostics commitRecords_;   // ... and what it said
    std::string refusalContext_;  // traits_.refusalContextQuery's answer before the commit
    bool unusable_ = false;  // a statement's rows were left unread: nothing more may be sent
    bool autocommits_ = false;  // the session commits every statement by itself
    // traits_.openingColumns' answers. The read-only one and the catalog's
    // setting hold only until anything runs after the connect.
    struct Opening {
        bool asked = false;
        bool sessionAsOpened = false;
        bool readOnly = false, clusterNode = false, catalogReady = false;
        std::string ends;  // traits_.transactionEndsValue at the connect
    } opening_;
    // The program sent a commit or rollback of its own: from then on the
    // count of transaction ends is no longer the script's alone.
    bool ownEndSent_ = false;
    std::string transactionEnds();
    bool countsEnds() const;
    // The count read with the last TransactionOpen(), until anything else runs.
    std::optional<std::string> endsAnswer_;
    std::optional<Look> look_;  // ... or with the last line, until anything else runs
    static constexpr long kEndsCheck = -2;  // batchOwner_ of that check
    bool proveEndsNext_ = false;  // the next call carries the check of the count
    bool endsProven_ = false;     // ... and it passed, nothing having run since
    std::string settings_;  // the session's settings as last answered

    std::mutex cancelMutex_;  // held by Cancel() and while a statement handle is freed
    std::atomic<SQLHSTMT> running_{SQL_NULL_HANDLE};
    std::atomic<bool> cancelled_{false};

public:
    OdbcConnection();
};


}  // namespace dbgen::odbc
