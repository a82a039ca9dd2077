#pragma once
// The one error type every failing operation raises: a signed 32-bit number
// and a description. Header-only so the script reader can raise it without
// linking the ODBC layer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace dbgen {

// Numbers the program reacts to.
namespace err {
constexpr std::int32_t FileNotFound = 53;
constexpr std::int32_t SyntaxError = 3292;
constexpr std::int32_t DataSourceNotFound = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t LoginRefused = static_cast<std::int32_t>(0x80040E4Du);
constexpr std::int32_t TableNotFound = static_cast<std::int32_t>(0x80040E37u);

// Numbers of our own choosing; none collides with the ones above.
constexpr std::int32_t InvalidArgument = 5;
constexpr std::int32_t Cancelled = 18;  // "User interrupt occurred"
constexpr std::int32_t BatchResults = 459;  // a batch's result count was not its statement count
constexpr std::int32_t Overflow = 6;
constexpr std::int32_t Refused = 17;  // a line the run must not send
constexpr std::int32_t BadFileName = 52;
constexpr std::int32_t PermissionDenied = 70;
constexpr std::int32_t FileAccess = 75;
constexpr std::int32_t FileRead = 57;
// Script bytes that are not text in the encoding the script is read in; the
// second when a byte-order mark chose that encoding.
constexpr std::int32_t NotText = 461;
constexpr std::int32_t NotTextMarked = 462;
constexpr std::int32_t DatabaseError = static_cast<std::int32_t>(0x80040E14u);
constexpr std::int32_t ConnectionLost = 460;    // the link to the server broke after it was open
constexpr std::int32_t ReadOnlyDatabase = 463;  // the server takes no changes
// A line ended the run's transaction by itself, which the database then
// held committed, or rolled back.
constexpr std::int32_t LineCommitted = 464;
constexpr std::int32_t LineRolledBack = 465;
}  // namespace err

class Error : public std::runtime_error {
public:
    Error(std::int32_t number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}
    std::int32_t number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }

    // Where in the script it happened, for front ends that point there
    // themselves: the line number (0: none) and the description without
    // the "Line N: ..." lead.
    std::uint64_t line() const noexcept { return line_; }
    const std::string& cause() const noexcept { return cause_.empty() ? description_ : cause_; }
    // The start of the script line it failed at, as messages show it; may be empty.
    const std::string& statement() const noexcept { return statement_; }
    Error& at(std::uint64_t line, std::string cause, std::string statement = {}) {
        line_ = line;
        cause_ = std::move(cause);
        statement_ = std::move(statement);
        return *this;
    }

    // A call of several statements failed: which of them (counted from 0),
    // where the database tells it; the error is then that statement's own.
    const std::optional<std::size_t>& failedStatement() const noexcept { return failedStatement_; }
    Error& inCall(std::size_t index) {
        failedStatement_ = index;
        return *this;
    }
    Error& notInCall() {
        failedStatement_.reset();
        return *this;
    }
    // The failed call's statements before the failing one stand: running
    // its lines again does not start from the state before the call.
    bool callNotUndone() const noexcept { return callNotUndone_; }
    Error& notUndone() {
        callNotUndone_ = true;
        return *this;
    }
    // The failed call ran none of its statements (the database could not
    // parse it), so running them again starts from the same state.
    bool callRanNothing() const noexcept { return callRanNothing_; }
    Error& ranNothing() {
        callRanNothing_ = true;
        return *this;
    }

    // The database's own words for it, where a driver gave them: the
    // SQLSTATE (empty: none) and the native error number.
    const std::string& sqlState() const noexcept { return sqlState_; }
    std::int32_t nativeError() const noexcept { return native_; }
    Error& diagnostic(std::string sqlState, std::int32_t native) {
        sqlState_ = std::move(sqlState);
        native_ = native;
        return *this;
    }

private:
    std::int32_t number_;
    std::string description_;
    std::uint64_t line_ = 0;
    std::string cause_;
    std::string statement_;
    std::optional<std::size_t> failedStatement_;
    bool callNotUndone_ = false;
    bool callRanNothing_ = false;
    std::string sqlState_;
    std::int32_t native_ = 0;
};

}  // namespace dbgen
