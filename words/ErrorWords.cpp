// Errors in words: the lower rooms raise them as facts.
#include "words/Words.h"

#include "db/Error.h"

#include <optional>

namespace dbgen {
namespace {

// Callers add their own ending: LostAfter adds ".", CommitLost adds " during the commit", and as
// advice databaseWords wraps it in ". " and ".". The text itself has no full stop.
const char* const kConnectionLost = "The connection to the database was lost";
// Ends with its own full stop and already says that nothing is committed, so UnreadRows returns it
// as it is and UnreadRowsAfter appends it after the inner error's "{i0}. ".
const char* const kUnreadRows =
    "A statement returned rows that the driver did not read, so the connection cannot go on; nothing of the run is "
    "committed.";
// Starts in lower case because it closes a sentence in scriptWords after "; ", for example
// "...from the script; nothing of the run is committed.".
const char* const kNothingCommitted = "nothing of the run is committed.";

std::string sentence(const Error& e);

// Describes each error this one grew out of with describe, so each keeps its own line lead, and
// joins them with "; ". For inner errors described "A" and "B" the result is "A; B". With no inner
// errors it is empty.
std::string joinedInner(const Error& e) {
    std::string out;
    // The separator depends on out being non-empty. An inner error whose description is empty adds
    // nothing, and if it comes first, the next description gets no leading "; ".
    for (const Error& i : e.inner()) out += (out.empty() ? "" : "; ") + describe(i);
    return out;
}

// {0}..{9}: the error's particulars; {i0}, {i1}: the errors it grew out of;
// {inner}: all of those, one after the other.
std::string fill(const char* text, const Error& e) {
    std::string out;
    // Walks the template one character at a time. A placeholder is recognised only in its exact
    // form; anything else, including a '{' that starts no placeholder, is copied as it stands.
    for (const char* p = text; *p; ++p) {
        if (*p == '{') {
            // Only one digit fits, so "{1}" becomes e.arg(1). "{10}" matches none of the forms and
            // is copied literally, character by character.
            if (p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
                out += e.arg(static_cast<std::size_t>(p[1] - '0'));
                // Together with the loop's ++p, this skips all three characters of "{N}".
                p += 2;
                continue;
            }
            if (p[1] == 'i' && p[2] >= '0' && p[2] <= '9' && p[3] == '}') {
                const auto k = static_cast<std::size_t>(p[2] - '0');
                // An index past the inner list adds nothing while the text around it stays. With
                // one inner error "X", the template "{i0}: {i1}" gives "X: ".
                if (k < e.inner().size()) out += describe(e.inner()[k]);
                p += 3;
                continue;
            }
            // substr clamps at the string's end, so a '{' near the end of the template is compared
            // without reading past its terminator.
            if (std::string_view(p).substr(0, 7) == "{inner}") {
                out += joinedInner(e);
                // Six here plus the loop's ++p skips all seven characters of "{inner}".
                p += 6;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// Joins the two parts of a refused statement with a space, dropping the space when the second part
// is empty. Args "begin" and "transaction" give "begin transaction"; args "begin" and "" give
// "begin".
std::string quotedStatement(const Error& e) { return e.arg(0) + (e.arg(1).empty() ? "" : " " + e.arg(1)); }

// What the program knows a database's diagnostic means for the run.
std::string advice(Why why) {
    // Returns the meaning without a final full stop: databaseWords adds ". " before it and "."
    // after, and sentence returns it bare when the advice is the error itself. The default is
    // empty, which means there is no advice.
    switch (why) {
    case Why::ConflictAborted:
        return "Another session or cluster node aborted the run's transaction with a conflicting change "
               "(serialization failure or deadlock): nothing of the run is committed, and running it again may "
               "succeed";
    case Why::ConnectionLostAdvice:
        return kConnectionLost;
    case Why::WritesetTooLarge:
        return "The run's transaction is larger than the cluster's writeset limit (wsrep_max_ws_size), so the "
               "cluster refused it and nothing of it is committed. Let the cluster replicate it in parts "
               "(streaming replication): add InitStmt=set session wsrep_trx_fragment_size=1048576 (in bytes, "
               "well below the limit) to the data source, or raise wsrep_max_ws_size on every node";
    case Why::NodeCutOff:
        return "The cluster node lost contact with the rest of its cluster. Use another node, or run it again "
               "once this one has rejoined";
    case Why::NodeNotPrimary:
        return "The cluster node was not in the cluster's primary component while it replicated the run (another "
               "node left the cluster, or this one was cut off from the others)";
    case Why::PrimaryKeyRequired:
        return "The cluster requires a primary key on every table (wsrep_mode=REQUIRED_PRIMARY_KEY): give the "
               "table a primary key";
    case Why::LoginTimedOut:
        return "The server took the connection but did not answer the login within the login timeout "
               "(LoginTimeout or CONN_TIMEOUT in the data source, 20 s unless set there)";
    case Why::StatementPooling:
        return "The connection goes through a pooler in statement pooling mode, which cannot carry a "
               "transaction, and the run needs one: use session or transaction pooling for this data source";
    case Why::FileFunctionsOff:
        return "blob_import() and blob_export() are turned off for this program's connections (they read and "
               "write files, and a written file outlives the rollback); a data source whose scripts use them on "
               "purpose sets AllowFileFunctions=1";
    case Why::ExtensionLoadingOff:
        return "A data source that needs an extension names it with the driver's LoadExt option, or allows it with "
               "AllowLoadExtension=1";
    default:
        return {};
    }
}

// The database's records, then what they mean.
std::string databaseWords(const Error& e) {
    // Each diagnostic record becomes "[state] message (native error N)", and records are joined
    // with "; ". A record with state S, message M and native code 7 reads "[S] M (native error
    // 7)".
    std::string out;
    for (const DiagRecord& r : e.records())
        out += (out.empty() ? "" : "; ") + ("[" + r.state + "] " + r.message + " (native error " +
                                             std::to_string(r.native) + ")");
    // With no records, the error's first particular names what failed, so "Connect" would read
    // "Connect failed without a diagnostic record".
    if (out.empty()) out = e.arg(0) + " failed without a diagnostic record";
    // The advice comes from e.advice(), not e.why(): this error's why is Database, so its meaning
    // for the run travels separately.
    const std::string more = advice(e.advice());
    if (!more.empty()) out += ". " + more + ".";
    return out;
}

// Particulars: 0 is the column, 1 the bytes as shown, 2 the encoding's name, 3 the kind. With
// column 7, shown X, encoding UTF-8 and kind "one", the text is "column 7: the byte X is not UTF-8
// text".
std::string notText(const Error& e) {
    const std::string& shown = e.arg(1);
    const std::string& encoding = e.arg(2);
    std::string out = "column " + e.arg(0) + ": ";
    // "cut" means the file ends inside a character and "one" takes the singular. Any other kind
    // takes the plural "the bytes ... are not".
    if (e.arg(3) == "cut")
        out += "the file ends inside a " + encoding + " character (" + shown + ")";
    else
        out += (e.arg(3) == "one" ? "the byte " + shown + " is not " : "the bytes " + shown + " are not ") + encoding +
               " text";
    // Only the marked variant mentions the byte-order mark; both variants share the rest of the
    // wording.
    if (e.why() == Why::NotTextMarked) out += " (the file starts with a " + encoding + " byte-order mark)";
    return out;
}

// describe appends this after ". ", only in the single-line form of a NotText or NotTextMarked
// error.
std::string notTextAdvice(const Error& e) {
    if (e.why() == Why::NotTextMarked)
        return "The file is damaged, or it is not what its byte-order mark says; save it again as UTF-8.";
    // The marked case is checked first. Otherwise a fifth particular of "utf8" chooses the advice
    // about the default reading as UTF-8, and any other value points to the encoding named for the
    // script.
    if (e.arg(4) == "utf8")
        return "A script without a byte-order mark is read as UTF-8. Convert it to UTF-8 first, for example: "
               "iconv -f WINDOWS-1252 -t UTF-8 in.sql > out.sql";
    return "Check the encoding named for the script, or convert the script to UTF-8 first, for example: "
           "iconv -f WINDOWS-1252 -t UTF-8 in.sql > out.sql";
}

// Starts in lower case. describe capitalises the first letter when the text follows "Line N: ".
std::string scriptChanged(const Error& e) {
    const std::string& kind = e.arg(1);
    // The kind chooses the detail. For "size", particulars 2 and 3 give "(100 bytes at the start,
    // 80 now)". "time" names the modification time, and any other kind means the file was written
    // in place.
    return "the script " + e.arg(0) + " changed while the run was reading it (" +
           (kind == "size"   ? e.arg(2) + " bytes at the start, " + e.arg(3) + " now"
            : kind == "time" ? std::string("its modification time changed")
                             : std::string("the file was written to in place")) +
           "), so nothing of the run was committed; run it again once the file is complete";
}

// Opening a connection.
std::optional<std::string> connectWords(const Error& e) {
    // Returns nullopt for any why that is not about opening a connection, so that sentence goes on
    // to the next group.
    switch (e.why()) {
    case Why::EchoedConnectionString:
        return "The driver refused the connection; its message repeated the connection string and is not shown";
    case Why::AttributeUnsafe:
        // Only the exact particular "user" names the user ID; any other value names the password.
        return std::string("The ") + (e.arg(0) == "user" ? "user ID" : "password") +
               " contains ';', '{' or '}', which a connection string cannot carry safely. Use a named data source "
               "instead: there the user ID and password are passed apart from it.";
    case Why::NoSourceName:
        return "[IM002] Data source name not found: no name was given";
    case Why::NoSourceInString:
        return "[IM002] Data source name not found: the connection string names no data source or driver";
    case Why::SourceNameTooLong:
        return fill("Data source name too long: it has {0} characters, and ODBC allows at most {1}", e);
    case Why::OpenDetail:
        // Joins the first two inner errors with ": ". With only one inner error this leaves a
        // trailing ": ", as fill drops the missing {i1}.
        return fill("{i0}: {i1}", e);
    case Why::SqliteNoFile:
        return "the data source names no database file (Database=)";
    case Why::SqliteCannotOpen: {
        const std::string& kind = e.arg(1);
        // Particular 2 is a folder and particular 3 a reason text. A kind outside these four gives
        // no detail, and the ": " before it is then left out too.
        const std::string why = kind == "folderIsFile" ? e.arg(2) + " is not a folder"
                                : kind == "noFolder"   ? e.arg(2) + " does not exist"
                                : kind == "file"       ? e.arg(3)
                                : kind == "folder"     ? "its folder " + e.arg(2) + " is not writable: " + e.arg(3)
                                                       : std::string();
        // With kind "noFolder", file /d/x.db and folder /d, the text is "the SQLite file /d/x.db
        // could not be opened: /d does not exist (its folder must exist and be writable)".
        return "the SQLite file " + e.arg(0) + " could not be opened" + (why.empty() ? std::string() : ": " + why) +
               " (its folder must exist and be writable)";
    }
    case Why::NoEnvironment:
        return "cannot allocate an ODBC environment";
    default:
        return std::nullopt;
    }
}

// Statements, the transaction and the program's own questions.
std::optional<std::string> callWords(const Error& e) {
    // Returns nullopt for any why outside statements, the transaction and the program's own
    // queries, so that sentence goes on to runWords.
    switch (e.why()) {
    case Why::InvalidHandle:
        return fill("{0}: invalid handle", e);
    case Why::NotOpen:
        return fill("{0}: the connection is not open", e);
    case Why::ConnectionLostPlain:
        return kConnectionLost;
    case Why::LostInOpenTransaction:
        // The std::string is needed: kConnectionLost is a plain char pointer, and adding a literal
        // to it directly would not compile as concatenation.
        return std::string(kConnectionLost) +
               " as soon as a transaction was open, which is what a pooler in statement pooling mode does: it "
               "cannot carry a transaction, and the run needs one. Use session or transaction pooling for this "
               "data source";
    case Why::LostAfter:
        // The inner error's description ends its own sentence, so the result reads "X. The
        // connection to the database was lost.".
        return fill("{i0}. ", e) + kConnectionLost + ".";
    case Why::UnreadRows:
        return kUnreadRows;
    case Why::UnreadRowsAfter:
        return fill("{i0}. ", e) + kUnreadRows;
    case Why::UnreadRowsBefore:
        return "an earlier statement's rows were left unread";
    case Why::StatementTooLong:
        return "The statement is longer than ODBC can pass (2 GiB)";
    case Why::EmptyStatement:
        return "[HY090] The statement is empty: an empty line is a statement, and the driver manager refuses it. "
               "Delete the line or start it with --";
    case Why::NulInStatement:
        return "the statement contains a NUL byte and was not run";
    case Why::NoSavepoint:
        return "no savepoint was set";
    case Why::SavepointLost:
        return fill("the database could not go back to the state before the failed statement, so the run's "
                    "transaction is lost: {i0}",
                    e);
    case Why::CannotTellFailingLine:
        return "ExecuteBatch: the database cannot tell which line of a call failed";
    case Why::BatchResultCount:
        return fill("the driver returned {0} results for {1} statements sent together", e);
    case Why::ReplayFailed:
        // Needs two inner errors: the failure that made the run replay lines, then the failure of
        // that replay.
        return fill("{i0}; running the lines before them again to find the failing line failed: {i1}", e);
    case Why::RolledBackAfterFailure:
        return "the run's transaction was rolled back after a failed line; nothing more runs in it";
    case Why::RollbackAfterFailed:
        return fill("{i0}; the rollback that followed failed: {i1}", e);
    case Why::KeptUnknown:
        return fill("{i0}; the database could not then say whether a line had committed the run's work: {i1}", e);
    case Why::LineCommittedItself:
        return "ended the run's transaction with a commit of its own, so the database kept what the run did before "
               "it and what the line did up to its commit; what the line ran after that was rolled back unless it "
               "committed that too";
    case Why::LineRolledBackItself:
        return "ended the run's transaction with a rollback of its own, or reset the program's own settings (RESET "
               "ALL), so the run cannot go on in one transaction; nothing the run did before it is kept, and what "
               "the line ran after that was rolled back unless it committed that itself";
    case Why::LineRolledBackCounted:
        return "ended the run's transaction with a rollback of its own, so the run cannot go on in one transaction; "
               "nothing the run did before it is kept, and what the line ran after that was rolled back unless it "
               "committed that itself";
    case Why::LineCommittedAndRolledBack:
        return "ended the run's transaction with a commit and a rollback of its own, in an order the database does "
               "not tell, so the run cannot go on in one transaction; the database may have kept what the run did "
               "before it";
    case Why::NotRunAborted:
        return "The statement was not run: the run was aborted";
    case Why::NotRunUnreadRows:
        return "The statement was not run: an earlier statement's rows were left unread, and the connection cannot "
               "go on";
    case Why::NoTransactionAnswer:
        return "The database did not say whether the run's transaction is open";
    case Why::NoSettingsAnswer:
        return "The database did not give the session's settings";
    case Why::SettingsGarbled:
        return "the database did not give the session's settings";
    case Why::NoQueryRow:
        return fill("The database gave no row for the program's own query: {0}", e);
    case Why::QueryAnswerGarbled:
        return fill("The database's answer to the program's own query could not be read: {0}", e);
    case Why::NoTransactionName:
        return "The database gave no name for the run's transaction";
    case Why::BackslashCharset:
        return fill("the session's character set is now {0}, whose characters may hold a backslash byte: the run "
                    "cannot read the lines as the server does, so the run stops here",
                    e);
    case Why::MaxErrorCountZero:
        return "max_error_count is now 0, so the server keeps no error for the run to tell: the run stops here";
    case Why::CompletionRelease:
        return "completion_type is now RELEASE, so the commit would close the connection before the run learns its "
               "outcome: the run stops here";
    case Why::CommitLost:
        return std::string("CommitTrans: ") + kConnectionLost + " during the commit";
    default:
        return std::nullopt;
    }
}

// The run: its lines, the replacement, the commit.
std::optional<std::string> runWords(const Error& e) {
    // Returns nullopt for any why outside the run's lines, the dimension-table replacement and the
    // commit, so that sentence goes on to scriptWords.
    switch (e.why()) {
    case Why::ReadOnly:
        return "The database takes no changes: the server is read-only (a standby, or a server set to read-only), "
               "so nothing was asked or changed. Point the data source at the primary server";
    case Why::ThisLine:
        // Expects at least one inner error, since front() is read without a check. The inner
        // description carries the line's own failure after "this line ".
        return "this line " + describe(e.inner().front());
    case Why::OneOfTheseLines:
    case Why::OneOfTheseLinesRan:
        // Both whys share these words. They differ only in the lead that linesLead puts before
        // them: ": " for OneOfTheseLinesRan and " (sent together): " for OneOfTheseLines.
        return "one of these lines " + describe(e.inner().front());
    case Why::NoLineFailedAlone:
        return fill("the call failed, yet no line failed with its error when run again alone, so the failure came "
                    "from the state of the run (a sequence, a timeout, another session): {i0}",
                    e);
    case Why::LineGoesOn:
        return fill("{i0}. The line seems to go on on the next one: a script has one statement per line, and a "
                    "statement over several lines must be written on one",
                    e);
    case Why::AutocommitTurnedOn:
        return "this line turned autocommit on for the session: every later line would be committed by itself, so "
               "the run cannot go on in one transaction";
    case Why::TrialNotUndoable:
        return "A trial rolls the whole script back at its end, and this database commits table changes by "
               "itself, so a trial would keep them: nothing was run. Use check, or try the script on a copy of the "
               "database";
    case Why::ShortTableName:
        return fill("Invalid procedure call or argument: the table name \"{0}\" is shorter than five characters, so "
                    "it has no dimension tables",
                    e);
    case Why::DimensionNamesInvalid:
        return fill("the dimension tables' names ({0}, ...) are not table names, so none of them was dropped", e);
    case Why::TooManyDimensions:
        return "Overflow: more than 32767 dimension tables";
    case Why::TableNotDropped:
        return fill("Table {0} could not be dropped: {i0}", e);
    case Why::Several:
        // Every inner error, each described and joined with "; " through joinedInner.
        return fill("{inner}", e);
    case Why::DirectiveNameInvalid:
        return fill("the directive's name \"{0}\" is not a table name (an identifier or a quoted identifier, "
                    "optionally qualified by a schema), so nothing was probed or dropped",
                    e);
    case Why::NotATableName:
        return fill("\"{0}\" is not a table name (an identifier or a quoted identifier, optionally qualified by a "
                    "schema); a run probes and drops nothing for it",
                    e);
    case Why::TransactionEndedAfter:
        return describe(e.inner().front()) +
               " (the database ended the run's transaction after this error, so the run cannot go on; nothing of "
               "it is committed)";
    case Why::CommitFoundRolledBack:
    case Why::CommitLostFoundRolledBack: {
        const std::string d = describe(e.inner().front());
        // Adds a full stop only when the description is non-empty and does not already end in one,
        // so "X failed" becomes "X failed. The database rolled the run back: ...".
        return d + (d.empty() || d.back() == '.' ? "" : ".") +
               (e.why() == Why::CommitLostFoundRolledBack
                    ? " The connection was lost during the commit; a new connection found the run rolled back: "
                      "nothing of it is committed."
                    : " The database rolled the run back: nothing of it is committed.");
    }
    default:
        return std::nullopt;
    }
}

// Reading the script, and lines the run refuses to send.
std::optional<std::string> scriptWords(const Error& e) {
    switch (e.why()) {
    case Why::NoScriptPath:
        return "Bad file name: the script path is empty";
    case Why::ScriptNotRegular: {
        const std::string& kind = e.arg(1);
        // Maps the kind to a noun phrase. An unknown kind still yields a sentence, "it is not a
        // regular file".
        const char* what = kind == "fifo"       ? "a FIFO"
                           : kind == "chardev"  ? "a character device"
                           : kind == "blockdev" ? "a block device"
                           : kind == "socket"   ? "a socket"
                                                : "not a regular file";
        return "Cannot read " + e.arg(0) + ": it is " + what + "; a script must be a regular file";
    }
    case Why::ScriptIsFolder:
        return fill("Cannot read {0}: it is a directory", e);
    case Why::ScriptNotFound:
        return fill("File not found: {0}", e);
    case Why::ScriptPermission:
        return fill("Permission denied: {0}", e);
    case Why::ScriptCannotOpen:
        return fill("Cannot open {0}: {1}", e);
    case Why::ScriptCannotRead:
        return fill("Cannot read {0}: {1}", e);
    case Why::UnknownEncoding:
        return fill("Unknown encoding {0} for the script (iconv -l lists the known names)", e);
    case Why::ScriptShrank:
        return fill("the script {0} became shorter while it was being read ({1} bytes at the start, {2} read)", e);
    case Why::ScriptChanged:
        return scriptChanged(e);
    case Why::NotText:
    case Why::NotTextMarked:
        return notText(e);
    case Why::TransactionStatement:
        return "The script must not end or begin a transaction: the run keeps all of its lines in one transaction, "
               "which it commits only when the whole script has run. Remove the statement \"" +
               quotedStatement(e) + "\" from the script; " + kNothingCommitted;
    case Why::LockTables:
        return "The statement \"" + quotedStatement(e) +
               "\" commits the run's transaction on this database, so the script cannot run in one transaction. "
               "Remove the LOCK TABLES and UNLOCK TABLES lines (a dump made with --skip-add-locks has none); " +
               kNothingCommitted;
    case Why::UnreadRowsStatement:
        return "The statement \"" + quotedStatement(e) +
               "\" returns rows that the database's ODBC driver does not read, which would leave the connection "
               "unable to run anything more. Remove it from the script, or turn it into a select; " +
               kNothingCommitted;
    case Why::LocalFile:
        // The literal is wrapped in std::string so that kNothingCommitted, a char pointer, can be
        // appended to it.
        return std::string("The statement \"load ... local\" reads a file of the user who runs the program, which "
                           "the run does not allow unless the data source sets AllowLocalInfile=1. Load a file on "
                           "the server instead (without local); ") +
               kNothingCommitted;
    case Why::CopyStream:
        return std::string("COPY from standard input or to standard output is not supported: the run has no data "
                           "stream to give it or take from it. Use insert lines, or COPY with a file on the server; ") +
               kNothingCommitted;
    case Why::ClientCommand:
        return "The line is a command of a database client (" + e.arg(0) +
               "), not SQL: the run sends SQL only, and the database would not know it. Remove it from the "
               "script, or write what it does in SQL; " +
               kNothingCommitted;
    case Why::RowsFromComment:
        return "The statement \"" + quotedStatement(e) +
               "\" starts inside a /*! ... */ comment, so the database's ODBC driver does not read the rows it "
               "returns, which would leave the connection unable to run anything more. Write it without the "
               "comment; " +
               kNothingCommitted;
    default:
        return std::nullopt;
    }
}

// The error's own words, without its place.
std::string sentence(const Error& e) {
    // Handles the whys that belong to no single group itself, then asks each group in turn. An
    // unknown why yields an empty text.
    switch (e.why()) {
    case Why::None:
        return {};
    case Why::Database:
        return databaseWords(e);
    case Why::Unexpected:
        return e.arg(0);
    case Why::Wrapped:
        return fill("{i0}", e);
    // These whys stand as errors of their own, so the advice is returned without the ". " and "."
    // that databaseWords puts around it.
    case Why::ConflictAborted:
    case Why::ConnectionLostAdvice:
    case Why::WritesetTooLarge:
    case Why::NodeCutOff:
    case Why::NodeNotPrimary:
    case Why::PrimaryKeyRequired:
    case Why::LoginTimedOut:
    case Why::StatementPooling:
    case Why::FileFunctionsOff:
    case Why::ExtensionLoadingOff:
        return advice(e.why());
    case Why::NodePrimaryNow:
        // The inner description is followed by a space and a new sentence, so it should already
        // end with its own full stop.
        return fill("{i0} The node is in the primary component now: the connection is alive, and only another node "
                    "left.",
                    e);
    case Why::NodeCutOffNow:
        return fill("{i0} The node is cut off from the rest of its cluster now. Use another node, or run it again "
                    "once this one has rejoined.",
                    e);
    default:
        break;
    }
    // Groups are tried in this order and the first text found wins. Each group returns nullopt for
    // whys it does not know, so a why is worded by the first group that knows it.
    for (const auto words : {connectWords, callWords, runWords, scriptWords})
        if (std::optional<std::string> text = words(e)) return *text;
    return {};
}

// "Lines 12 to 40 (sent together): " or "lines ...", where the error names lines sent together.
std::string linesLead(const Error& e, bool capital) {
    return std::string(capital ? "L" : "l") + "ines " + std::to_string(e.line()) + " to " +
           std::to_string(e.lastLine()) + (e.why() == Why::OneOfTheseLinesRan ? ": " : " (sent together): ");
}

}  // namespace

// Like describe, but the lead of a line range starts in lower case. A single line or no line gives
// the sentence with no lead, so the text can follow other words.
std::string cause(const Error& e) {
    if (e.line() != 0 && e.lastLine() != 0) return linesLead(e, false) + sentence(e);
    return sentence(e);
}

std::string describe(const Error& e) {
    // With no line, the sentence stands alone: no lead, no capital and no appended encoding
    // advice.
    if (e.line() == 0) return sentence(e);
    // A range of lines takes the capitalised range lead, and the single-line handling below is
    // skipped.
    if (e.lastLine() != 0) return linesLead(e, true) + sentence(e);
    std::string text = sentence(e);
    // A sentence of its own after the line's number starts with a capital.
    if ((e.why() == Why::ScriptShrank || e.why() == Why::ScriptChanged) && !text.empty())
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (e.why() == Why::NotText || e.why() == Why::NotTextMarked) text += ". " + notTextAdvice(e);
    return "Line " + std::to_string(e.line()) + ": " + (e.statement().empty() ? "" : e.statement() + ": ") + text;
}

}  // namespace dbgen
