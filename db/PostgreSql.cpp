// PostgreSQL through psqlODBC.
#include "db/Databases.h"

namespace dbgen {

DatabaseTraits postgresqlTraits() {
    DatabaseTraits t;
    t.dialect.dollarQuotes = true;
    t.dialect.nestedBlockComments = true;
    t.joins = JoinKinds::DataAndSchemaChanges;
    // psqlODBC's level of rollback on errors, 0: nothing. Its other levels
    // either roll back the whole transaction or wrap every call in a
    // savepoint of their own; the run sets its own instead.
    t.connectSettings = {{"Protocol", [](const std::string&, unsigned) { return std::string("7.4-0"); }}};
    t.savepointSet = "savepoint {mark}";
    t.savepointRelease = "release savepoint {mark}";
    t.rollbackToSavepoint = {"rollback to savepoint {mark}; release savepoint {mark}"};
    // psqlODBC answers a failed call with its error alone. A prepared
    // statement outlives every rollback, costs the server little and
    // returns no rows; it needs no right and works in a read-only transaction.
    t.markerSet = "prepare {mark}_{value} as select";
    t.markerDrop = "deallocate {mark}_{value}";
    t.markerRead = "select coalesce(max(cast(substr(name, length('{mark}') + 2) as integer)), -1) from "
                   "pg_prepared_statements where starts_with(name, '{mark}_')";
    t.cursorProbe = true;

    t.beginReadOnly = "set transaction read only";
    t.readOnlyQuery =
        "select case when pg_is_in_recovery() or current_setting('transaction_read_only') = 'on' then 1 else 0 end";
    // pgbouncer in statement pooling drops the client once a transaction stays open.
    t.checkPoolerKeepsTransaction = true;
    t.commitTokenQuery = "select cast(txid_current() as text)";
    t.outcomeQuery = [](const std::string& token) { return "select txid_status(" + token + ")"; };
    return t;
}

}  // namespace dbgen
