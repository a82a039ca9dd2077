#pragma once
// The one error type every failing operation raises, as facts: a signed
// 32-bit number, why it happened with its particulars, the database's own
// diagnostic records, the errors it grew out of, and where in the script.
// The front ends put it into words (words/). Header-only so the script
// reader can raise it without linking the ODBC layer.
#include "db/Diagnostic.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Why something failed. Each has its words in words/Words.cpp; the comment
// names the particulars (args) it carries, and "wraps" the errors it grew
// out of, in order.
enum class Why : std::uint16_t {
    None,
    Database,         // the database's diagnostic records; args: the call, where there are none
    Unexpected,       // args: the library's own text of an exception that is no Error
    Wrapped,          // wraps one error, to give it a second place
    // Advice on a database's diagnostic, added to its records.
    ConflictAborted,
    ConnectionLostAdvice,
    WritesetTooLarge,
    NodeCutOff,
    NodeNotPrimary,
    PrimaryKeyRequired,
    LoginTimedOut,
    StatementPooling,
    FileFunctionsOff,
    // A cluster node refused a commit and was asked about itself; wraps the refusal.
    NodePrimaryNow,
    NodeCutOffNow,
    // The connect.
    EchoedConnectionString,
    AttributeUnsafe,         // args: "user" or "password"
    NoSourceName,
    NoSourceInString,
    SourceNameTooLong,       // args: its length, the most ODBC allows
    OpenDetail,              // wraps the driver's error, then what the module found out
    SqliteNoFile,
    // args: the file, why ("folderIsFile", "noFolder", "file", "folder" or
    // ""), the folder, the system's words
    SqliteCannotOpen,
    NoEnvironment,
    InvalidHandle,           // args: the call
    NotOpen,                 // args: the call
    ConnectionLostPlain,
    LostInOpenTransaction,   // (pooler in statement pooling)
    LostAfter,               // wraps the error of the call that found the connection dead
    ExtensionLoadingOff,
    // Calls.
    UnreadRows,
    UnreadRowsAfter,         // wraps the driver's error
    UnreadRowsBefore,
    StatementTooLong,
    EmptyStatement,
    NulInStatement,
    NoSavepoint,
    SavepointLost,           // wraps the failed rollback to it
    CannotTellFailingLine,
    BatchResultCount,        // args: results, statements
    ReplayFailed,            // wraps the call's error, then the replay's
    RolledBackAfterFailure,
    RollbackAfterFailed,     // wraps the line's error, then the rollback's
    KeptUnknown,             // wraps the line's error, then the query's
    LineCommittedItself,
    LineRolledBackItself,
    LineCommittedAndRolledBack,
    LineRolledBackCounted,
    NotRunAborted,
    NotRunUnreadRows,
    // Queries and settings.
    NoTransactionAnswer,
    NoSettingsAnswer,
    SettingsGarbled,
    NoQueryRow,              // args: the query
    QueryAnswerGarbled,      // args: the query
    NoTransactionName,
    BackslashCharset,        // args: the character set
    MaxErrorCountZero,
    CompletionRelease,
    CommitLost,
    ReadOnly,
    TrialNotUndoable,
    // The engine.
    ThisLine,                // wraps a line's LineCommittedItself or LineRolledBackItself
    OneOfTheseLines,         // the same for lines sent together
    OneOfTheseLinesRan,      // as OneOfTheseLines, for lines that ran one by one or together
    NoLineFailedAlone,       // wraps the call's error
    LineGoesOn,              // wraps the error of a line that plainly goes on on the next
    AutocommitTurnedOn,
    ShortTableName,          // args: the name
    DimensionNamesInvalid,   // args: the first dimension table's name
    TooManyDimensions,
    TableNotDropped,         // args: the table; wraps why
    Several,                 // wraps them all, each told in turn
    DirectiveNameInvalid,    // args: the name
    NotATableName,           // args: the name
    TransactionEndedAfter,   // wraps the error after which the database ended it
    CommitFoundRolledBack,   // wraps the commit's error
    CommitLostFoundRolledBack,
    // The script.
    NoScriptPath,
    ScriptNotRegular,        // args: the path, "fifo", "chardev", "blockdev", "socket" or "other"
    ScriptIsFolder,          // args: the path
    ScriptNotFound,          // args: the path
    ScriptPermission,        // args: the path
    ScriptCannotOpen,        // args: the path, the system's words
    ScriptCannotRead,        // args: the path, the system's words
    UnknownEncoding,         // args: the name
    ScriptShrank,            // args: the path, bytes expected, bytes read
    ScriptChanged,           // args: the path, "size", "time" or "inplace", bytes then, bytes now
    // args: the column, the bytes shown, the encoding, "cut", "one" or
    // "many", and "utf8" where no encoding was named
    NotText,
    NotTextMarked,
    TransactionStatement,    // args: the first word, the second (may be empty)
    LockTables,              // args: the first word, the second
    UnreadRowsStatement,     // args: the first word, the second (may be empty)
    LocalFile,
    CopyStream,
    RowsFromComment,         // args: the first word
    ClientCommand,           // args: the command ("\\copy", "delimiter")
};

class Error : public std::exception {
public:
    Error(std::int32_t number, Why why, std::vector<std::string> args = {})
        : number_(number), why_(why), args_(std::move(args)) {}

    // The database's own words: its diagnostic records for `call`, and what
    // the program knows they mean.
    static Error said(std::int32_t number, Diagnostics records, Why advice, std::string call) {
        Error e(number, Why::Database, {std::move(call)});
        e.records_ = std::move(records);
        e.advice_ = advice;
        if (!e.records_.empty()) e.diagnostic(e.records_.front().state, e.records_.front().native);
        return e;
    }

    std::int32_t number() const noexcept { return number_; }
    Error& renumber(std::int32_t number) {
        number_ = number;
        return *this;
    }
    Why why() const noexcept { return why_; }
    const std::vector<std::string>& args() const noexcept { return args_; }
    std::string arg(std::size_t i) const { return i < args_.size() ? args_[i] : std::string(); }
    const Diagnostics& records() const noexcept { return records_; }
    Diagnostics& records() noexcept { return records_; }
    Why advice() const noexcept { return advice_; }
    const char* what() const noexcept override { return "dbgen::Error"; }

    // The errors this one grew out of, in order.
    const std::vector<Error>& inner() const noexcept { return inner_; }
    Error& wrap(const Error& e) {
        inner_.push_back(e);
        return *this;
    }
    // Whether the database's words, here or in an error this one grew out
    // of, hold `text`.
    bool saysAnywhere(const std::string& text) const {
        for (const DiagRecord& r : records_)
            if (r.message.find(text) != std::string::npos) return true;
        for (const Error& e : inner_)
            if (e.saysAnywhere(text)) return true;
        return false;
    }
    // Same reason, same particulars, same words of the database.
    bool sameAs(const Error& o) const {
        if (number_ != o.number_ || why_ != o.why_ || args_ != o.args_ || advice_ != o.advice_ ||
            records_.size() != o.records_.size() || inner_.size() != o.inner_.size())
            return false;
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (records_[i].state != o.records_[i].state || records_[i].native != o.records_[i].native ||
                records_[i].message != o.records_[i].message)
                return false;
        for (std::size_t i = 0; i < inner_.size(); ++i)
            if (!inner_[i].sameAs(o.inner_[i])) return false;
        return true;
    }

    // Where in the script it happened: the line number (0: none), the last
    // of the lines sent together with it (0: it was sent alone), and the
    // start of the line as messages show it (may be empty).
    std::uint64_t line() const noexcept { return line_; }
    std::uint64_t lastLine() const noexcept { return lastLine_; }
    const std::string& statement() const noexcept { return statement_; }
    Error& at(std::uint64_t line, std::string statement = {}) {
        line_ = line;
        lastLine_ = 0;
        statement_ = std::move(statement);
        return *this;
    }
    Error& atLines(std::uint64_t first, std::uint64_t last) {
        line_ = first;
        lastLine_ = last;
        statement_.clear();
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

    // The deciding diagnostic: its SQLSTATE (empty: none) and native error number.
    const std::string& sqlState() const noexcept { return sqlState_; }
    std::int32_t nativeError() const noexcept { return native_; }
    Error& diagnostic(std::string sqlState, std::int32_t native) {
        sqlState_ = std::move(sqlState);
        native_ = native;
        return *this;
    }
    Error& diagnosticOf(const Error& e) { return diagnostic(e.sqlState_, e.native_); }

private:
    std::int32_t number_;
    Why why_;
    std::vector<std::string> args_;
    Diagnostics records_;
    Why advice_ = Why::None;
    std::vector<Error> inner_;
    std::uint64_t line_ = 0;
    std::uint64_t lastLine_ = 0;
    std::string statement_;
    std::optional<std::size_t> failedStatement_;
    bool callNotUndone_ = false;
    bool callRanNothing_ = false;
    std::string sqlState_;
    std::int32_t native_ = 0;
};

}  // namespace dbgen
