#pragma once
// The SQL line lexer. What the run may do with a statement line before it sends it: refuse it
// (it would end the run's transaction, or wait for a COPY stream that never
// comes), send it alone, or join it with its neighbours in one call. A line is
// joined only when a lexer proves it one complete statement of an allowed
// kind, holding nothing a driver or server could read differently once it
// stands beside other lines; anything in doubt keeps its own call.
#include "db/Dialect.h"
#include "db/Error.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

// Lines of a batch: at most this many, and this many bytes.
inline constexpr std::size_t kBatchLines = 100;
inline constexpr std::size_t kBatchBytes = 256 * 1024;

// Why a line must not be sent, with the statement's first words.
struct Refusal {
    Why why = Why::None;
    std::string first, second;
    explicit operator bool() const { return why != Why::None; }
    Error error() const { return Error(err::Refused, why, {first, second}); }
};

struct LineCheck {
    bool joinable = false;
    Refusal refusal;  // set: the line must not be sent, and why
    bool rowChangesOnly = false;  // every statement on it is an insert, update or delete
    // A statement on it changes tables or rights, which some databases
    // commit at once (a temporary table's statements excepted).
    bool commitsItself = false;
    // It ends with a ';' that ends a statement, every literal, name and
    // comment closed: a statement that spans lines is complete.
    bool terminated = false;
    std::size_t statementEnd = 0;  // just past that ';'
    // It is one create, drop, alter, rename or truncate (and its ';') that
    // does not go on: it gives the database one result.
    bool oneTableStatement = false;
    // It plainly goes on on the next line: a literal, name or comment left
    // open, a parenthesis not closed, or a last ',' or '('.
    bool continues = false;
    // What closes the literal, name or comment left open at its end ("'",
    // "$body$", "*/"); nothing added to the line without it can end the
    // statement. Empty where none is open, or where that cannot be told.
    std::string openUntil;
};

LineCheck checkLine(std::string_view line, const SqlDialect& dialect, JoinKinds kinds);

// The statements of a line, each as it stands between the ';' that end them
// (a routine's body stays whole); nothing for a line of comments alone.
std::vector<std::string_view> statementsOf(std::string_view line, const SqlDialect& dialect);

// A database client's own command that a line holds ("\\restrict",
// "delimiter"), which is no SQL; "" for any other line.
std::string clientCommand(std::string_view line);

// What a joinable line is sent as beside other lines: without the ';' that
// ends it, so that the call holds no empty statement.
std::string_view joinedText(std::string_view line);

}  // namespace dbgen
