#pragma once
// Reads back what a test needs to check, on its own connection (autocommit).
#include "support/TestEnv.h"

#include <memory>
#include <optional>
#include <string>

namespace testenv {

// Runs a statement; throws std::runtime_error with the driver's message.
void exec(const Backend& b, const std::string& sql);
// First column of the first row, or nullopt when the statement fails.
std::optional<std::string> scalar(const Backend& b, const std::string& sql);
bool tableExists(const Backend& b, const std::string& table);
// Number of rows, or -1 when the table does not exist.
long rowCount(const Backend& b, const std::string& table);
// MariaDB without the PROCESS privilege tells a table made anew under its
// name by its creation time, which has whole seconds: waits until the
// server's clock has left the second in which the last table was made.
void waitPastTableCreations(const Backend& b);

struct Session;
// One connection kept for many statements, for a test that reads back after
// every one of hundreds of runs (a connection each would cost more than the runs).
class Link {
public:
    explicit Link(const Backend& b);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    void exec(const std::string& sql);
    std::optional<std::string> scalar(const std::string& sql);

private:
    std::unique_ptr<Session> session_;
};

}  // namespace testenv
