// MariaDB (and MySQL) through Connector/ODBC.
#include "db/Databases.h"
#include "db/Galera.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace dbgen {
namespace {

Why explanation(const DiagRecord& r) {
    if (const Why cluster = galeraExplanation(r); cluster != Why::None) return cluster;
    // Connector/ODBC's words for a server that took the connection and sent
    // no greeting within the login timeout (110: timed out).
    if (r.native == 2013 && contains(r.message, "handshake") && contains(r.message, "system error: 110"))
        return Why::LoginTimedOut;
    return commonExplanation(r);
}

// Connector/ODBC's words once an earlier statement's rows were left unread
// ("out of sync", a "malformed packet" where it reads the rows as another
// answer), or, when another call took them, an error without a state.
bool outOfSync(const DiagRecord& r) {
    return r.native == 2014 || r.native == 2027 || contains(r.message, "Commands out of sync") || r.state == "00000";
}

// A server that quotes the text "near" a syntax error quotes the rest of the
// call; the line alone ends where the run's separator starts.
std::optional<std::string> quotedCallCut(const std::string& message) {
    const std::size_t cut = message.find("\n;");
    const std::size_t close = cut == std::string::npos ? cut : message.find("' at line", cut);
    if (close == std::string::npos) return std::nullopt;
    std::string text = message;
    text.erase(cut, close - cut);
    return text;
}

// sql_mode decides what a backslash and a double quote mean; a character
// set whose characters may hold a backslash byte hides one from any reader
// that does not know it.
std::optional<Error> followSettings(SqlDialect& d, const std::string& settings) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t cut = settings.find('|', from);
        parts.push_back(settings.substr(from, cut - from));
        if (cut == std::string::npos) break;
        from = cut + 1;
    }
    if (parts.size() != 4) return Error(err::DatabaseError, Why::SettingsGarbled);
    const std::string mode = "," + parts[0] + ",";
    d.backslashEscapes = mode.find(",NO_BACKSLASH_ESCAPES,") == std::string::npos;
    d.ansiQuotes = mode.find(",ANSI_QUOTES,") != std::string::npos;
    for (const char* multi : {"big5", "cp932", "gbk", "sjis", "gb18030"})
        if (parts[1] == multi)
            return Error(err::DatabaseError, Why::BackslashCharset, {parts[1]});
    // The server keeps no error of a failed statement for the run to read.
    if (parts[2] == "0")
        return Error(err::DatabaseError, Why::MaxErrorCountZero);
    if (parts[3] == "RELEASE" || parts[3] == "2")
        return Error(err::DatabaseError, Why::CompletionRelease);
    return std::nullopt;
}

// Connector/ODBC 3.0 and 3.1 send a statement they take for one that returns
// rows (EXECUTE among them) through the server's prepared-statement protocol,
// prepared and run in one round trip, and the server refuses EXECUTE there
// (1295). With a parameter set size above 1 they prepare it on its own first,
// and where the server refuses that, send the text, once, as the mariadb
// client does. 3.2 sends such statements as text by itself.
bool preparesRefusedLines(std::string_view driver, std::string_view version) {
    return driver.find("maodbc") != std::string_view::npos &&
           (version.rfind("03.00.", 0) == 0 || version.rfind("03.01.", 0) == 0);
}

// A line whose first word is EXECUTE, nothing before it: the driver reads the
// same first word, and the server never prepares such a statement, so the
// parameter set size never makes it run twice.
bool executeLine(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    static const char word[] = "execute";
    for (std::size_t k = 0; k < sizeof word - 1; ++k, ++i)
        if (i >= sql.size() || std::tolower(static_cast<unsigned char>(sql[i])) != word[k]) return false;
    return i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]));
}

}  // namespace

DatabaseTraits mariadbTraits() {
    DatabaseTraits t;
    t.dialect.hashComments = true;
    t.dialect.backslashEscapes = true;
    t.dialect.backtickNames = true;
    t.dialect.executableComments = true;
    t.dialect.dashCommentNeedsBlank = true;
    t.dialect.unreadRowStatements = true;
    // Connector/ODBC 3.1 offers local file loading to every server and has
    // no setting to withhold it; AllowLocalInfile=1 in the data source lets
    // the script load client files.
    t.dialect.refuseLocalFiles = true;
    t.dialect.lockTablesCommit = true;
    // The program's own reads, out of reach of a script's max_join_size: the
    // probe reads no row, and the catalog is read with big selects allowed,
    // the session's own setting put back after it.
    t.probeSuffix = " where false";
    t.catalogBefore = "set @{mark}_big = @@session.sql_big_selects, session sql_big_selects = 1";
    t.catalogAfter = "set session sql_big_selects = @{mark}_big, @{mark}_big = null";
    // Table statements commit at once there: they share a call only with
    // each other, so that what the database kept can be told line by line
    // (the run sees to that).
    t.joins = JoinKinds::DataAndSchemaChanges;
    // Connector/ODBC's option bits; 67108864 takes several statements in one call.
    // 4194304 reconnects behind the run after a lost connection, in a new
    // session without its transaction: always off.
    const auto option = [](const std::string& given, unsigned) {
        unsigned long long bits = 0;
        try {
            bits = given.empty() ? 0 : std::stoull(given);
        } catch (const std::exception&) {
        }
        return std::to_string((bits | 67108864ULL) & ~4194304ULL);
    };
    // The driver keeps to the login timeout only until the server accepts
    // the connection; this one covers the wait for the server's greeting too.
    const auto connTimeout = [](const std::string& given, unsigned loginTimeout) {
        return given.empty() ? std::to_string(loginTimeout) : given;
    };
    t.credentials = Credentials::Braced;
    t.connectSettings = {{"OPTION", option}, {"CONN_TIMEOUT", connTimeout}};
    t.savepointSet = "savepoint {mark}";
    t.savepointRelease = "release savepoint {mark}";
    t.rollbackToSavepoint = {"rollback to savepoint {mark}; release savepoint {mark}"};
    // A commit drops every savepoint, the one a table statement inside a
    // routine makes too, which no count shows: 1305, no such savepoint.
    t.lineMarkSet = "savepoint {mark}_line";
    t.lineMarkRelease = "release savepoint {mark}_line";
    t.lineMarkGone = [](const DiagRecord& r) { return r.native == 1305; };
    // 1178: a table of an engine without savepoints (Aria, MyISAM) changed
    // in the transaction; the line then runs without a mark, as it did.
    t.lineMarkRefused = [](const DiagRecord& r) { return r.native == 1178; };
    // Connector/ODBC tells an error after a call's first statement as HY000
    // with native error 0; the server still holds the real one.
    // The error is the first condition, unless warnings the statement
    // raised before it come first: then it is the last.
    t.lastErrorQuery =
        "get diagnostics @dbgen_n = number;"
        "get diagnostics condition 1 @dbgen_s1 = returned_sqlstate, @dbgen_e1 = mysql_errno;"
        "get diagnostics condition @dbgen_n @dbgen_s = returned_sqlstate, @dbgen_e = mysql_errno;"
        "select if(@dbgen_s1 like '01%', @dbgen_s, @dbgen_s1), if(@dbgen_s1 like '01%', @dbgen_e, @dbgen_e1) "
        "limit 1; set @dbgen_n = null, @dbgen_s1 = null, @dbgen_e1 = null, @dbgen_s = null, @dbgen_e = null";
    // Every query of the program's own carries a LIMIT, which a script's
    // sql_select_limit does not cut. The packet limit (less room for the
    // packet's header and the command byte) is asked at the connect.
    t.callFraming = 1024;
    // Connector/ODBC 3.1 measures the rest of a call's text again at each of
    // its words: a 256 KB call of multi-row inserts cost it about 25 ms. 16 KB
    // still holds about 100 single-row inserts; a longer line goes alone.
    t.joinedCallBytes = 16384;
    t.preparesRefusedLines = preparesRefusedLines;
    t.refusedPrepared = executeLine;
    t.textStatementAttribute = 22;  // SQL_ATTR_PARAMSET_SIZE
    t.textStatementValue = 2;

    // A table keeps its InnoDB id and its creation time until it is
    // dropped or rebuilt. The ids need the PROCESS privilege; the time
    // alone misses a table made anew within the second it was made.
    const std::string objects =
        "select t.table_schema, t.table_name, case t.table_type when 'VIEW' then 'view' "
        "when 'SEQUENCE' then 'sequence' else 'table' end, {identity} "
        "from information_schema.tables t {join}"
        "where t.table_type in ('BASE TABLE', 'VIEW', 'SEQUENCE') "
        "and t.table_schema not in ('mysql', 'information_schema', 'performance_schema', 'sys'){schemas} "
        "limit 18446744073709551615";
    const auto catalog = [&](const std::string& identity, const std::string& join) {
        std::string q = objects;
        q.replace(q.find("{identity}"), 10, identity);
        q.replace(q.find("{join}"), 6, join);
        return q;
    };
    t.catalogSchemaFilter = " and t.table_schema in ({list})";
    t.catalogHomeSchema = "database()";
    t.catalogQueries = {
        catalog("concat_ws(' ', i.table_id, t.create_time)",
                "left join information_schema.innodb_sys_tables i "
                "on i.name = concat(t.table_schema, '/', t.table_name) "),
        catalog("t.create_time", ""),
    };

    // 2: the session commits every statement by itself (a routine turned
    // autocommit on), so there is no transaction of the run's any more.
    // "|" apart: the connector would take a ";" for the end of a statement.
    const std::string settings = "@@session.sql_mode, '|', @@session.character_set_client, '|', "
                                 "@@session.max_error_count, '|', @@session.completion_type";
    // COMMIT, BEGIN and ROLLBACK each count, also inside a routine; a
    // rollback to a savepoint and a table statement's own commit do not.
    t.transactionEndsValue =
        "(select concat(sum(if(variable_name in ('COM_ROLLBACK', 'COM_XA_ROLLBACK'), variable_value, 0)), '/', "
        "sum(if(variable_name in ('COM_COMMIT', 'COM_BEGIN', 'COM_XA_COMMIT'), variable_value, 0))) "
        "from information_schema.session_status where variable_name in "
        "('COM_ROLLBACK', 'COM_XA_ROLLBACK', 'COM_COMMIT', 'COM_BEGIN', 'COM_XA_COMMIT'))";
    t.inTransactionColumn =
        "concat(case when @@autocommit then 2 else @@in_transaction end, ',', " + settings + ") as {mark}";
    // An IF of its own, which SIGNAL needs (and a block's BEGIN the driver
    // takes for one that reads rows). It counts as no BEGIN, and its error
    // leaves the transaction as it was.
    t.checkInCall = "if not (@@in_transaction = 0 and @@autocommit = 0 and concat(" + settings +
                    ") = {settings} and {ends}) then signal sqlstate '45000' set message_text = '{mark}'; end if";
    t.endsCheckInCall = "if not ({ends}) then signal sqlstate '45000' set message_text = '{mark}'; end if";
    t.followSettings = followSettings;
    // A read-only transaction alone would let a table statement commit it and
    // go on in a writable one: the session is read-only.
    t.beginReadOnly = "set session transaction read only";
    t.endReadOnly = "set session transaction read write";
    // What the connect needs, in one round trip: the packet limit, read-only
    // server, cluster node, big selects allowed, the settings, the count.
    t.openingColumns = std::string("@@max_allowed_packet, ") +
                       "case when @@read_only or @@innodb_read_only then 1 else 0 end, " + kGaleraNodeValue +
                       ", case when @@session.sql_big_selects then 1 else 0 end, concat(" + settings + ")";
    t.commitRefused = galeraCommitRefused;
    t.explanation = explanation;
    t.outOfSync = outOfSync;
    t.quotedCallCut = quotedCallCut;
    return t;
}

}  // namespace dbgen
