#pragma once
// What the program knows about each database it was tried on: how it reads
// statement text, how the run sets and undoes its own savepoint, which lines
// it may receive together, and how to ask it what the run cannot see through
// ODBC alone, and what its drivers' errors mean. Chosen once per
// connection, by the driver. One module each: PostgreSql.cpp (with
// Pgbouncer.cpp for the pooler in front of it), MariaDb.cpp (with Galera.cpp
// for its cluster), Sqlite.cpp. The ODBC layer (db/odbc/) knows none of them
// by name: it asks the hooks below.
#include "db/Diagnostic.h"
#include "db/Dialect.h"
#include "db/Error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

class Error;

// A query of the module's own on the run's connection: the first column of
// the first row, nothing when it failed. Hooks get it as a value, so that no
// module calls into the ODBC layer.
using QueryFunction = std::function<std::optional<std::string>(const std::string&)>;
// A setting of the data source the connection opens (connection string or odbc.ini).
using SettingFunction = std::function<std::string(const char* key)>;

// What every database's diagnostics mean where its module says nothing more:
// the program's number for one (0: none) and what it means for the run
// (None: nothing more).
std::int32_t commonNumber(const DiagRecord& r);
Why commonExplanation(const DiagRecord& r);
// The numbers any module knows, for a driver that is none of them.
std::int32_t anyKnownNumber(const DiagRecord& r);

enum class Credentials { Plain, Braced, Unused };

struct DatabaseTraits {
    SqlDialect dialect;
    // Lines a call may carry, once the run owns the undo of a failed call.
    JoinKinds joins = JoinKinds::None;
    // Connection-string attributes the run connects with, so that the
    // driver undoes nothing on its own after an error, takes the lines the
    // run joins and keeps to the login timeout; each value is made from the
    // one the data source or the user's connection string gives ("" when
    // none) and the run's login timeout in seconds. None: the connection is
    // used as opened.
    struct ConnectSetting {
        std::string key;
        std::string (*value)(const std::string& given, unsigned loginTimeout);
    };
    std::vector<ConnectSetting> connectSettings;
    // How the driver reads a user ID and password in a connection string:
    // only plain values (none with ";", "{" or "}", or a blank at an end;
    // others go apart, without connectSettings), braced values, or not at
    // all (the database asks for no login).
    Credentials credentials = Credentials::Plain;
    // The run's own savepoint, "{mark}" standing for a name no script can
    // know: set, released, and gone back to (and released) after a failure.
    // Empty: the database keeps the transaction after a failed statement and
    // the run takes no savepoints (a database the program does not know).
    std::string savepointSet, savepointRelease;
    std::vector<std::string> rollbackToSavepoint;
    // A mark of its own around a line that may end the transaction unseen,
    // the database's words for a mark the transaction took with it, and for
    // one it cannot set in this transaction.
    std::string lineMarkSet, lineMarkRelease;
    std::function<bool(const DiagRecord&)> lineMarkGone, lineMarkRefused;
    // Run first in the run's transaction, with no query before it: makes
    // the proof below hold ("{mark}" as above; empty: no proof).
    std::string transactionStart;
    // Rides at the end of every call of the script's lines in the run's
    // transaction, at no round trip of its own: fails, with "{mark}:" in its
    // error, unless the transaction is still the one transactionStart began,
    // and then ends the error with "yes" where that one was committed.
    // Where a line ended it, the failure also undoes what ran after that
    // line in the same call.
    std::string transactionProof;
    // After the rollback that follows a failed call: "yes" where the run's
    // transaction had been committed by a line before.
    std::string keptQuery;
    // Placed before a failed call's text, fails at once where the text
    // parses: the call then may have run part of its lines.
    std::string parseProbe;
    // The database tells nothing of which line of a failed call failed, and
    // a call of the run's own savepoints would cost every other session
    // (subtransactions): a failed call is undone by rolling back and running
    // the transaction's earlier calls again, in a new transaction.
    bool replayUndoesCall = false;
    // Answers the state and number of the error that stopped the last call,
    // where the driver tells a later statement's error without them (empty:
    // the driver's own diagnostics are complete).
    std::string lastErrorQuery;
    // Where set, the columns of one question asked at the connect, in this
    // order: the largest call the server takes in bytes (0: no limit), 1
    // where the server takes no writes, 1 on a node of a cluster, 1 where
    // the session already reads the catalog as catalogBefore would make it
    // (so that the listing before the script's first line can go without
    // it), and the session's settings for followSettings.
    std::string openingColumns;
    // The session's own count of the statements that ended a transaction,
    // as "rollbacks/commits" (empty: the database keeps no such count). A
    // statement of the script's that the reader could not see (inside a
    // routine, or hidden in a line's text) shows in it. Read with the
    // opening columns, and where the session's limits refuse it, around
    // catalogBefore and catalogAfter.
    std::string transactionEndsValue;

    // The table list is read in the connection's current catalog (a file
    // database has none worth naming).
    bool tablesInCurrentCatalog = true;
    // Where table changes outlive a rollback: each answers the tables, views
    // and sequences in every schema the user can reach, as rows of schema,
    // name, kind ("table", "view", "sequence") and an identity that changes
    // when the object is made anew (NULL where unknown). The first the user
    // may run is used. None: the driver's own table list, in the current
    // catalog, without identities.
    std::vector<std::string> catalogQueries;
    // Stands for "{schemas}" in catalogQueries where only some schemas are
    // listed: "{list}" the connection's own ("{home}") and those named, as
    // literals (empty: every schema is listed).
    std::string catalogSchemaFilter, catalogHomeSchema;
    // The database runs inside the program, on a file: there is no server.
    bool inProcess = false;
    // The column of a select, named "{mark}", that answers 1 while a
    // transaction is open, 0 once the database committed it by itself
    // (empty: the database never does that). transactionEndsValue is read
    // beside it where the session's limits allow.
    // Rides after a table statement in its own call, and fails, its error
    // naming the mark, unless the session holds no transaction, commits
    // nothing by itself, keeps the settings "{settings}" (as inTransactionColumn
    // answers them) and "{ends}" holds (the count of transaction ends unmoved,
    // or true where it is not counted). Empty: TransactionOpen() asks apart.
    std::string checkInCall;
    // The same for the count of transaction ends alone ("{ends}"), carried
    // by the run's last call of lines before the commit.
    std::string endsCheckInCall;
    std::string inTransactionColumn;
    // Goes after the program's probe of a script's table (empty: nothing).
    std::string probeSuffix;
    // Run around the program's catalog query ("{mark}" as above; empty: nothing).
    std::string catalogBefore, catalogAfter;
    // Session settings that change how the server reads a statement's text,
    // asked at the connect and with inTransactionColumn (whose answer then
    // follows its state after a ","): they go into the dialect, or give the
    // error of why the run cannot read lines as the server does.
    std::optional<Error> (*followSettings)(SqlDialect& dialect, const std::string& settings) = nullptr;
    // Makes the run's transaction read-only, and the statement that undoes
    // it after the rollback where read-only outlives the transaction (empty:
    // nothing to undo). No statement: the database cannot check read-only.
    std::string beginReadOnly, endReadOnly;
    // Answers 1 when the server takes no writes (a standby, a read-only server).
    std::string readOnlyQuery;
    // A pooler may stand between the program and the server: check that the
    // connection survives an open transaction.
    bool checkPoolerKeepsTransaction = false;
    // Names the transaction before its commit, and asks what became of it by
    // that name after a commit whose answer was lost (empty: cannot tell).
    std::string commitTokenQuery;
    // After a COMMIT the driver refused with a diagnostic (the driver then
    // still counts its transaction open and sends a statement as it
    // stands): a statement the database refuses, as stillInTransaction()
    // tells, while its own transaction is open, and runs, beginning one,
    // once the database ended the transaction by itself. Empty: not asked.
    std::string refusedCommitProbe;
    bool (*stillInTransaction)(const DiagRecord&) = nullptr;
    // Asked right before the commit where refusedCommitProbe is set; its
    // answer and the refused commit's records tell whether a transaction
    // the database ended by itself is rolled back for certain.
    std::string refusalContextQuery;
    bool (*endedRefusalRolledBack)(const std::string& context, const Diagnostics& commit) = nullptr;
    std::string (*outcomeQuery)(const std::string& token) = nullptr;

    // Hooks on the driver's diagnostics; each may be left as it is.
    // The program's number for a diagnostic record (0: none of its own).
    std::int32_t (*number)(const DiagRecord&) = anyKnownNumber;
    // What a record means for the run (None: nothing more).
    Why (*explanation)(const DiagRecord&) = commonExplanation;
    // The driver lost track of which answer belongs to which statement: the
    // connection cannot go on.
    bool (*outOfSync)(const DiagRecord&) = nullptr;
    // A rollback the driver refused because the database had already rolled
    // the transaction back on its own.
    bool (*alreadyRolledBack)(const DiagRecord&) = nullptr;
    // A refused commit: the error to tell, with what the database says of
    // itself now, and true where the refusal ended the transaction.
    bool (*commitRefused)(Error& e, const Diagnostics& records, const QueryFunction& query) = nullptr;
    // What the data source's settings tell of an error of the connect, if anything.
    std::optional<Error> (*openRefused)(const Error& e, const SettingFunction& setting) = nullptr;
    // A diagnostic's message that quotes the failed call, cut to the
    // failing statement; nothing where there was nothing to cut.
    std::optional<std::string> (*quotedCallCut)(const std::string& message) = nullptr;
    // A connection attribute of the driver's own that makes a probe read
    // through a cursor instead of the whole result (0: none).
    std::int32_t cursorProbeAttribute = 0;
    // Bytes of a call the server's limit keeps for its own framing.
    std::size_t callFraming = 0;
    // Bytes of script lines a joined call holds at most (0: as many as the
    // server takes): a driver that reads a call's whole rest again at every
    // word of it pays the square of the call's length.
    std::size_t joinedCallBytes = 0;
    // Lines a driver sends through the server's prepared-statement protocol,
    // which refuses them there, and which it sends as text on a statement
    // with a driver attribute set: whether this driver (its file name and
    // version) needs that, which lines, and the attribute with its value.
    bool (*preparesRefusedLines)(std::string_view driver, std::string_view version) = nullptr;
    bool (*refusedPrepared)(std::string_view sql) = nullptr;
    std::int32_t textStatementAttribute = 0;
    std::intptr_t textStatementValue = 0;
    // Why the connection was lost as soon as a transaction was open (the
    // check of checkPoolerKeepsTransaction).
    Why lostInOpenTransaction = Why::ConnectionLostPlain;
};

// driverName: the driver's SQL_DRIVER_NAME, or the file of its library.
DatabaseTraits traitsForDriver(std::string_view driverName);

// Process set-up for the drivers the modules know: before any thread or
// connection exists.
void prepareDatabaseDrivers();
// For the connections this thread opens until called again: a data source
// that asks for a driver's extension loading on purpose keeps it.
void allowDriverExtensionsHere(bool extensions, bool fileFunctions);

// The modules' own traits.
DatabaseTraits postgresqlTraits();
DatabaseTraits mariadbTraits();
DatabaseTraits sqliteTraits();

// The text with every "{mark}" replaced by the name.
std::string withMark(std::string text, const std::string& mark);

}  // namespace dbgen
