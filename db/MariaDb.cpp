// MariaDB (and MySQL) through Connector/ODBC.
#include "db/Databases.h"

#include <stdexcept>

namespace dbgen {

DatabaseTraits mariadbTraits() {
    const std::string mark = kUndoMark;
    DatabaseTraits t;
    t.dialect.hashComments = true;
    t.dialect.backslashEscapes = true;
    t.dialect.backtickNames = true;
    // Table statements commit at once there: they keep their own call, so
    // that what the database kept can be told line by line.
    t.joins = JoinKinds::DataChanges;
    // Connector/ODBC's option bits; 67108864 takes several statements in one call.
    const auto option = [](const std::string& given, unsigned) {
        unsigned long long bits = 0;
        try {
            bits = given.empty() ? 0 : std::stoull(given);
        } catch (const std::exception&) {
        }
        return std::to_string(bits | 67108864ULL);
    };
    // The driver keeps to the login timeout only until the server accepts
    // the connection; this one covers the wait for the server's greeting too.
    const auto connTimeout = [](const std::string& given, unsigned loginTimeout) {
        return given.empty() ? std::to_string(loginTimeout) : given;
    };
    t.connectSettings = {{"OPTION", option}, {"CONN_TIMEOUT", connTimeout}};
    // A savepoint of the same name replaces the old one.
    t.savepointFirst = t.savepointMove = {"savepoint " + mark};
    t.rollbackToSavepoint = "rollback to savepoint " + mark;
    t.markAfterCall = t.savepointMove;

    t.inTransactionQuery = "select @@in_transaction";
    // A read-only transaction alone would let a table statement commit it and
    // go on in a writable one: the session is read-only.
    t.beginReadOnly = "set session transaction read only";
    t.endReadOnly = "set session transaction read write";
    t.readOnlyQuery = "select case when @@read_only or @@innodb_read_only then 1 else 0 end";
    t.clusterStatusQuery =
        "select variable_value from information_schema.global_status where variable_name = 'wsrep_cluster_status'";
    return t;
}

}  // namespace dbgen
