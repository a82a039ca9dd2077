#pragma once
// The database connection the generation relies on. Every failure raises
// dbgen::Error. Destroying the object is "release": it frees what is left
// and never throws.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
    // False when the database has ended the open transaction on its own
    // after an error (the run's earlier work is then gone).
    virtual bool TransactionIntact() = 0;
    // False for databases that commit table creates and drops on their own.
    virtual bool RollsBackTableChanges() const = 0;
};

using ConnectionFactory = std::function<std::unique_ptr<Connection>()>;

// The unixODBC implementation.
std::unique_ptr<Connection> createOdbcConnection();

}  // namespace dbgen
