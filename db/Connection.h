#pragma once
// The database connection the generation relies on. Every failure raises
// dbgen::Error. Destroying the object is "release": it frees what is left
// and never throws.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

// How many rows the driver may fetch for a statement's result set.
enum class RowLimit { All, One };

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
    // Remembers which transaction is open now; TransactionIntact() is false
    // when the database has since ended it on its own after an error (the
    // work before is then gone).
    virtual void MarkTransaction() = 0;
    virtual bool TransactionIntact() = 0;
    // False for databases that commit table creates and drops on their own.
    virtual bool RollsBackTableChanges() const = 0;

    // Before BeginTrans: true when ExecuteBatch may be used, that is, the
    // driver takes several statements in one call and undoes just that call
    // when one of them fails, so the failing one can still be found.
    virtual bool BatchesSafe() = 0;
    // Runs the statements in one call, in order, inside the open transaction,
    // and checks that there was one result per statement. On an error the
    // caller cannot tell which statement failed.
    virtual void ExecuteBatch(const std::vector<std::string_view>& statements) = 0;

    // The tables and views of the database the connection works in, as its
    // catalog lists them now. Empty where the connection cannot tell.
    virtual std::vector<std::string> ListTables() { return {}; }
    // Whether the database still holds a transaction open on this connection:
    // false right after it committed on its own. Nothing where it cannot tell.
    virtual std::optional<bool> TransactionOpen() { return std::nullopt; }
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
