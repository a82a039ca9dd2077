// PostgreSQL through psqlODBC.
#include "db/Databases.h"
#include "db/Error.h"
#include "db/Pgbouncer.h"

namespace dbgen {
namespace {

std::int32_t number(const DiagRecord& r) {
    // psqlODBC reports every connection failure as 08001.
    if (r.state == "08001" &&
        (contains(r.message, "password authentication failed") || contains(r.message, "no password supplied")))
        return err::LoginRefused;
    if (r.state == "42P01") return err::TableNotFound;
    return commonNumber(r);
}

std::string explanation(const DiagRecord& r) {
    if (r.state == "40P01") return commonExplanation(DiagRecord{"40001", r.native, r.message});
    const std::string pooler = pgbouncerExplanation(r);
    return pooler.empty() ? commonExplanation(r) : pooler;
}

}  // namespace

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
    // psqlODBC answers a failed call with its error alone. Savepoints cost
    // the server little, need no right, and work in a read-only transaction.
    t.blockMark = "savepoint {mark}_{value}";
    t.blockMarkRollback = "rollback to savepoint {mark}_{value}";
    // psqlODBC reads a whole result at execute time whatever the row limit;
    // with its declare/fetch option (SQL_ATTR_PGOPT_USE_DECLAREFETCH) it
    // reads through a cursor instead.
    t.cursorProbeAttribute = 65539;

    t.beginReadOnly = "set transaction read only";
    t.readOnlyQuery =
        "select case when pg_catalog.pg_is_in_recovery() or pg_catalog.current_setting('transaction_read_only') = 'on' "
        "then 1 else 0 end";
    // pgbouncer in statement pooling drops the client once a transaction stays open.
    t.checkPoolerKeepsTransaction = true;
    t.lostInOpenTransaction = kPoolerDropsTransactions;
    // Qualified, so that nothing the script creates or puts first in
    // search_path can answer in their place.
    t.commitTokenQuery = "select cast(pg_catalog.txid_current() as pg_catalog.text)";
    t.outcomeQuery = [](const std::string& token) { return "select pg_catalog.txid_status(" + token + ")"; };
    t.number = number;
    t.explanation = explanation;
    return t;
}

}  // namespace dbgen
