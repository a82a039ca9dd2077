#pragma once
// The database connection the generation relies on. Every failure raises
// dbgen::Error. Destroying the object is "release": it frees what is left
// and never throws.
#include "db/Dialect.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

// A table, view or sequence as the database's catalog lists it.
struct CatalogObject {
    std::string schema;  // its database or schema; empty where there is none
    std::string name;
    std::string kind;  // "table", "view", "sequence"
    // Changes when an object of the same name is made anew (dropped and
    // created again, or rebuilt); empty where the database cannot tell.
    std::string identity;
};
struct Catalog {
    std::string home;  // the schema the connection works in: its objects go unqualified
    // Which of the database's catalog queries answered (-1: the driver's
    // list): identities compare only between lists of the same query.
    int query = -1;
    std::vector<CatalogObject> objects;
};

// How many rows the driver may fetch for a statement's result set.
enum class RowLimit { All, One };

// Stands in an outcome query for what it answers where it cannot tell.
inline constexpr const char* kOutcomeElsewhere = "{elsewhere}";

class Connection {
public:
    virtual ~Connection() = default;
    // A text containing '=' is a connection string; otherwise a data source name.
    virtual void Open(const std::string& source, const std::string& user,
                      const std::string& password) = 0;
    virtual void BeginTrans() = 0;
    // Runs one SQL text; a result set is closed unread. RowLimit::One lets a
    // probe avoid buffering a whole table.
    virtual void Execute(std::string_view sql, RowLimit limit = RowLimit::All) = 0;
    virtual void CommitTrans() = 0;
    virtual void RollbackTrans() = 0;
    virtual void Close() = 0;

    // From any thread: cancels the statement running now, and makes every
    // later Execute on this connection fail at once (error Cancelled).
    virtual void Cancel() = 0;
    // False when the database has ended the run's transaction on its own
    // (after a deadlock, or when a rollback to the savepoint failed): the
    // work before is then gone.
    virtual bool TransactionIntact() = 0;
    // False for databases that commit table creates and drops on their own.
    virtual bool RollsBackTableChanges() const = 0;

    // After Open: how the database reads statement text.
    virtual SqlDialect Dialect() const = 0;
    // A line may change that (a setting of the session the lexer follows).
    virtual bool DialectFollowsLines() const = 0;
    // The database runs inside the program (no server to end a lost session).
    virtual bool InProcess() const { return false; }
    // After Open: which lines ExecuteBatch may carry. Not None only where the
    // run owns the undo of a failed call.
    virtual JoinKinds LinesJoinable() const = 0;
    // After Open: the bytes of lines one ExecuteBatch call should hold at
    // most, so that it is one call to the database (0: as many as it takes).
    virtual std::size_t JoinedCallBytes() const { return 0; }
    // Inside the transaction: marks the state now, so that a failing
    // statement can be undone alone, whatever the data source says about
    // errors. ReleaseSavepoint() drops the mark and keeps what ran since;
    // RollbackToSavepoint() goes back to it and drops it too, keeping the
    // transaction; it throws when it cannot (the transaction is then lost,
    // and TransactionIntact() is false). The mark's name is one no script
    // can know, and it never outlives the statement it guards, so the
    // script's own lines never run inside it.
    virtual void Savepoint() = 0;
    virtual void ReleaseSavepoint() = 0;
    virtual void RollbackToSavepoint() = 0;
    // Runs the statements in one call, in order, inside the open transaction,
    // under a mark of its own set and released within the same call, and
    // checks that there was one result per statement. A failed call leaves
    // the transaction as it was before the call (or lost: TransactionIntact()
    // is false); its error is the failing statement's own, with
    // Error::failedStatement() set, where the database tells which one.
    virtual void ExecuteBatch(const std::vector<std::string_view>& statements) = 0;
    // The next ExecuteBatch is the run's last call before the commit: it may
    // carry the check of CheckTransactionEnds(), which then asks nothing.
    virtual void ProveEndsInNextCall() {}
    // Execute() for a line that is one table statement (it gives one
    // result and runs no routine), followed by TransactionOpen() and
    // CheckTransactionEnds(), which the database may answer with the line.
    virtual void ExecuteTableStatement(std::string_view sql) { Execute(sql); }
    // ExecuteBatch() for table statements, each of which the database
    // commits by itself: the check rides after the last, as after one line.
    // A failed call keeps what the database committed before its failing
    // statement.
    virtual void ExecuteTableStatements(const std::vector<std::string_view>& statements) { ExecuteBatch(statements); }
    // Around a line that may end the run's transaction where no count shows
    // it (a routine's table statement, which commits by itself): a mark the
    // database drops with the transaction. MarkTransaction() is false where
    // the database has none; TransactionMarkKept() drops the mark and says
    // whether it still stood. A database that cannot set one in this
    // transaction (a table without savepoints changed in it) sets none.
    virtual bool MarkTransaction() { return false; }
    virtual bool TransactionMarkKept() { return true; }

    // After Open: true when the server takes no changes (a standby, or a
    // server set read-only). Asked before anything is changed.
    virtual bool ReadOnly() { return false; }
    // After BeginTrans: raises an error (ConnectionLost) when the transaction
    // does not outlive a statement, as behind a pooler that hands every
    // statement to another server session. The check's transaction is
    // rolled back, so the run's begins with its first line.
    virtual void VerifyTransaction() {}
    // Right before CommitTrans: a token by which CommitOutcome(), asked after
    // the commit failed, on this connection or a new one, tells what became
    // of the transaction; empty when the database cannot tell.
    virtual std::string CommitToken() { return {}; }
    // Open: the transaction is still running (asked on its own connection:
    // the commit never reached the database).
    enum class Outcome { Committed, RolledBack, Open, Unknown };
    virtual Outcome CommitOutcome(const std::string& /*token*/) { return Outcome::Unknown; }
    // Right before CommitTrans: true on a node of a cluster, where what the
    // nodes of its primary component hold, not this node, tells the outcome.
    virtual bool ClusterNode() { return false; }
    // The statement a user can run to find the outcome out; empty without a
    // token. On a server that cannot tell (not the one that ran the commit)
    // it answers the text that stands for kOutcomeElsewhere, inside a string
    // literal: whoever shows the statement puts words there.
    virtual std::string OutcomeQuery(const std::string& /*token*/) const { return {}; }
    // Outside the run's transaction: the tables, views and sequences the
    // connection can reach, as the catalog lists them now. Empty where the
    // connection cannot tell.
    virtual Catalog ListTables() { return {}; }
    // The same for these schemas only, each as a script spells it ("": the
    // one the connection works in); all of them where the database cannot
    // tell them apart. A server's other schemas may hold thousands of tables.
    virtual Catalog ListSchemas(const std::vector<std::string>& /*schemas*/) { return ListTables(); }
    // Whether the database still holds a transaction open on this connection:
    // false right after it committed on its own. Nothing where it cannot tell.
    virtual std::optional<bool> TransactionOpen() { return std::nullopt; }
    // Throws err::LineCommitted or err::LineRolledBack where the database
    // counted a commit or rollback of the script's own since the run's
    // transaction began; nothing where it keeps no such count.
    virtual void CheckTransactionEnds() {}
    // After TransactionOpen() said false: true when the session now commits
    // every statement by itself, so that no later line is in a transaction.
    virtual bool Autocommits() const { return false; }
    // BeginTrans, in a transaction in which the database itself refuses every
    // change, where it has one; false where it has not.
    virtual bool BeginReadOnlyTrans() {
        BeginTrans();
        return false;
    }
};

using ConnectionFactory = std::function<std::unique_ptr<Connection>()>;

// The unixODBC implementation.
std::unique_ptr<Connection> createOdbcConnection();

}  // namespace dbgen
