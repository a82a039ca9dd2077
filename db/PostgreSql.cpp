// PostgreSQL through psqlODBC.
#include "db/Connection.h"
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

Why explanation(const DiagRecord& r) {
    if (r.state == "40P01") return commonExplanation(DiagRecord{"40001", r.native, r.message});
    const Why pooler = pgbouncerExplanation(r);
    return pooler == Why::None ? commonExplanation(r) : pooler;
}

// The cluster's system identifier and the timeline its WAL is written on
// now: a promotion or a recovery that ends starts a new timeline, another
// cluster has another identifier. Answers on a primary, to any user.
constexpr const char* kServerLine =
    "(select pg_catalog.concat(system_identifier, '/', "
    "pg_catalog.substr(pg_catalog.pg_walfile_name(pg_catalog.pg_current_wal_lsn()), 1, 8)) "
    "from pg_catalog.pg_control_system())";

bool allOf(const std::string& text, const char* chars) {
    return !text.empty() && text.find_first_not_of(chars) == std::string::npos;
}

// The token is "ID SYSTEM/TIMELINE"; anything else gives no query.
std::string outcomeQuery(const std::string& token) {
    const std::size_t blank = token.find(' '), slash = token.find('/');
    if (blank == std::string::npos || slash == std::string::npos || slash < blank) return {};
    const std::string id = token.substr(0, blank), system = token.substr(blank + 1, slash - blank - 1),
                      timeline = token.substr(slash + 1);
    if (!allOf(id, "0123456789") || !allOf(system, "0123456789") || timeline.size() != 8 ||
        !allOf(timeline, "0123456789ABCDEF"))
        return {};
    // A standby cannot name its timeline, and is not where the commit ran.
    return std::string("select case when pg_catalog.pg_is_in_recovery() then '") + kOutcomeElsewhere + "' when " +
           kServerLine + " operator(pg_catalog.=) '" + system + "/" + timeline +
           "' then pg_catalog.txid_status(" + id + ") else '" + kOutcomeElsewhere + "' end";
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
    t.credentials = Credentials::Braced;
    t.connectSettings = {{"Protocol", [](const std::string&, unsigned) { return std::string("7.4-0"); }}};
    // Savepoints for the replacement's probe and drops only: a script's
    // lines run in the transaction itself, as the database's own client
    // runs them, so that a run takes one transaction id and no
    // subtransaction.
    t.savepointSet = "savepoint {mark}";
    t.savepointRelease = "release savepoint {mark}";
    t.rollbackToSavepoint = {"rollback to savepoint {mark}; release savepoint {mark}"};
    // Two settings under a name no script can know, set without a query
    // (a line 1 may still set the isolation level): one local to the
    // transaction, gone once a line ends it, and one of the session, kept
    // only if the transaction is committed. The proof's failure rolls back
    // what the call ran after such a line, and its error tells which way
    // the transaction went. Every name is qualified, so that nothing the
    // script creates or puts first in search_path can answer in their place.
    t.transactionStart = "set local \"{mark}.run\" = 'on'\n;set \"{mark}.kept\" = 'yes'";
    t.transactionProof =
        "select cast(case when pg_catalog.current_setting('{mark}.run', true) operator(pg_catalog.=) 'on' "
        "then '1' else '{mark}:' operator(pg_catalog.||) pg_catalog.current_setting('{mark}.kept', true) end "
        "as pg_catalog.int4)";
    t.keptQuery = "select pg_catalog.current_setting('{mark}.kept', true)";
    // Runs nothing of a call: whether the call parses shows in which error
    // comes first, this statement's or the call's.
    t.parseProbe = "select cast('{mark}' as pg_catalog.int4)";
    t.replayUndoesCall = true;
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
    t.lostInOpenTransaction = Why::LostInOpenTransaction;
    // The transaction's id and the server that hands it out: after a
    // failover the promoted server may never have seen the id and hand it to
    // another transaction, so txid_status answers only where it was given.
    t.commitTokenQuery = "select pg_catalog.concat(pg_catalog.txid_current(), ' ', " + std::string(kServerLine) + ")";
    t.outcomeQuery = outcomeQuery;
    t.number = number;
    t.explanation = explanation;
    return t;
}

}  // namespace dbgen
