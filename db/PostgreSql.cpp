// PostgreSQL through psqlODBC.
#include "db/Databases.h"

namespace dbgen {

DatabaseTraits postgresqlTraits() {
    const std::string mark = kUndoMark;
    DatabaseTraits t;
    t.dialect.dollarQuotes = true;
    t.dialect.nestedBlockComments = true;
    t.joins = JoinKinds::DataAndSchemaChanges;
    // psqlODBC's level of rollback on errors, 0: nothing. Its other levels
    // either roll back the whole transaction or wrap every call in a
    // savepoint of their own; the run sets its own instead.
    t.connectSettings = {{"Protocol", [](const std::string&, unsigned) { return std::string("7.4-0"); }}};
    t.savepointFirst = {"savepoint " + mark};
    // One round trip: the old mark is merged into the transaction, a new one set.
    t.savepointMove = {"release savepoint " + mark + "; savepoint " + mark};
    t.rollbackToSavepoint = "rollback to savepoint " + mark;
    t.markAfterCall = {"release savepoint " + mark, "savepoint " + mark};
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
