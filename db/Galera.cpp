#include "db/Galera.h"

#include "db/Error.h"

#include <algorithm>

namespace dbgen {
namespace {

bool isNotPrimary(const DiagRecord& r) { return r.native == 1180 && contains(r.message, "Primary Component"); }

bool writesetTooLarge(const DiagRecord& r) {
    return r.native == 1105 && contains(r.message, "Maximum writeset size exceeded");
}

}  // namespace

const char* const kGaleraNodeQuery = "select @@wsrep_on limit 1";

std::string galeraExplanation(const DiagRecord& r) {
    if (writesetTooLarge(r))
        return "The run's transaction is larger than the cluster's writeset limit (wsrep_max_ws_size), so the "
               "cluster refused it and nothing of it is committed. Let the cluster replicate it in parts "
               "(streaming replication): add InitStmt=set session wsrep_trx_fragment_size=1048576 (in bytes, "
               "well below the limit) to the data source, or raise wsrep_max_ws_size on every node";
    // A node cut off from the rest of its cluster refuses work with 08S01.
    if (r.native == 1047 && contains(r.message, "WSREP"))
        return "The cluster node lost contact with the rest of its cluster. Use another node, or run it again "
               "once this one has rejoined";
    // While the run replicated, the node was outside the primary component:
    // cut off, or for a moment while another node left. Which of the two is
    // asked of the node itself when the commit is refused.
    if (isNotPrimary(r))
        return "The cluster node was not in the cluster's primary component while it replicated the run (another "
               "node left the cluster, or this one was cut off from the others)";
    if (r.native == 4165)
        return "The cluster requires a primary key on every table (wsrep_mode=REQUIRED_PRIMARY_KEY): give the "
               "table a primary key";
    return {};
}

bool galeraCommitRefused(Error& e, const Diagnostics& records, const QueryFunction& query) {
    if (e.number() != err::ConnectionLost && std::any_of(records.begin(), records.end(), isNotPrimary)) {
        const std::optional<std::string> status = query(
            "select variable_value from information_schema.global_status "
            "where variable_name = 'wsrep_cluster_status' limit 1");
        std::string words;
        if (status == "Primary")
            words = " The node is in the primary component now: the connection is alive, and only another node left.";
        else if (status)
            words = " The node is cut off from the rest of its cluster now. Use another node, or run it again once "
                    "this one has rejoined.";
        if (!words.empty()) {
            Error out(e.number(), e.description() + words);
            out.diagnostic(e.sqlState(), e.nativeError());
            e = out;
        }
    }
    // A cluster that refuses a writeset too large rolls the transaction back.
    return std::any_of(records.begin(), records.end(), writesetTooLarge);
}

}  // namespace dbgen
