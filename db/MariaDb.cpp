// MariaDB (and MySQL) through Connector/ODBC.
#include "db/Databases.h"
#include "db/Galera.h"

#include <stdexcept>

namespace dbgen {
namespace {

std::string explanation(const DiagRecord& r) {
    std::string words = galeraExplanation(r);
    if (!words.empty()) return words;
    // Connector/ODBC's words for a server that took the connection and sent
    // no greeting within the login timeout (110: timed out).
    if (r.native == 2013 && contains(r.message, "handshake") && contains(r.message, "system error: 110"))
        return "The server took the connection but did not answer the login within the login timeout "
               "(LoginTimeout or CONN_TIMEOUT in the data source, 20 s unless set there)";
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
std::optional<std::string> quotedCallCut(const std::string& description) {
    const std::size_t cut = description.find("\n;");
    const std::size_t close = cut == std::string::npos ? cut : description.find("' at line", cut);
    if (close == std::string::npos) return std::nullopt;
    std::string text = description;
    text.erase(cut, close - cut);
    return text;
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
    // Table statements commit at once there: they keep their own call, so
    // that what the database kept can be told line by line.
    t.joins = JoinKinds::DataChanges;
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
    t.connectSettings = {{"OPTION", option}, {"CONN_TIMEOUT", connTimeout}};
    t.savepointSet = "savepoint {mark}";
    t.savepointRelease = "release savepoint {mark}";
    t.rollbackToSavepoint = {"rollback to savepoint {mark}", "release savepoint {mark}"};
    // Connector/ODBC tells an error after a call's first statement as HY000
    // with native error 0; the server still holds the real one.
    t.lastErrorQuery =
        "get diagnostics condition 1 @dbgen_state = returned_sqlstate, @dbgen_errno = mysql_errno;"
        "select @dbgen_state, @dbgen_errno limit 1; set @dbgen_state = null, @dbgen_errno = null";
    // Every query of the program's own carries a LIMIT, which a script's
    // sql_select_limit does not cut.
    t.maxCallQuery = "select @@max_allowed_packet limit 1";
    // Room for the packet's header and the command byte.
    t.callFraming = 1024;

    // A table keeps its InnoDB id and its creation time until it is
    // dropped or rebuilt. The ids need the PROCESS privilege; the time
    // alone misses a table made anew within the second it was made.
    const std::string objects =
        "select t.table_schema, t.table_name, case t.table_type when 'VIEW' then 'view' "
        "when 'SEQUENCE' then 'sequence' else 'table' end, {identity} "
        "from information_schema.tables t {join}"
        "where t.table_type in ('BASE TABLE', 'VIEW', 'SEQUENCE') "
        "and t.table_schema not in ('mysql', 'information_schema', 'performance_schema', 'sys') "
        "limit 18446744073709551615";
    const auto catalog = [&](const std::string& identity, const std::string& join) {
        std::string q = objects;
        q.replace(q.find("{identity}"), 10, identity);
        q.replace(q.find("{join}"), 6, join);
        return q;
    };
    t.catalogQueries = {
        catalog("concat_ws(' ', i.table_id, t.create_time)",
                "left join information_schema.innodb_sys_tables i "
                "on i.name = concat(t.table_schema, '/', t.table_name) "),
        catalog("t.create_time", ""),
    };

    // 2: the session commits every statement by itself (a routine turned
    // autocommit on), so there is no transaction of the run's any more.
    t.inTransactionQuery = "select case when @@autocommit then 2 else @@in_transaction end as {mark} limit 1";
    // A read-only transaction alone would let a table statement commit it and
    // go on in a writable one: the session is read-only.
    t.beginReadOnly = "set session transaction read only";
    t.endReadOnly = "set session transaction read write";
    t.readOnlyQuery = "select case when @@read_only or @@innodb_read_only then 1 else 0 end limit 1";
    t.clusterNodeQuery = kGaleraNodeQuery;
    t.commitRefused = galeraCommitRefused;
    t.explanation = explanation;
    t.outOfSync = outOfSync;
    t.quotedCallCut = quotedCallCut;
    return t;
}

}  // namespace dbgen
