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
};

using ConnectionFactory = std::function<std::unique_ptr<Connection>()>;

// The unixODBC implementation.
std::unique_ptr<Connection> createOdbcConnection();

}  // namespace dbgen
