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

const char* const kGaleraNodeValue = "case when @@wsrep_on then 1 else 0 end";

Why galeraExplanation(const DiagRecord& r) {
    if (writesetTooLarge(r)) return Why::WritesetTooLarge;
    // A node cut off from the rest of its cluster refuses work with 08S01.
    if (r.native == 1047 && contains(r.message, "WSREP")) return Why::NodeCutOff;
    // While the run replicated, the node was outside the primary component:
    // cut off, or for a moment while another node left. Which of the two is
    // asked of the node itself when the commit is refused.
    if (isNotPrimary(r)) return Why::NodeNotPrimary;
    if (r.native == 4165) return Why::PrimaryKeyRequired;
    return Why::None;
}

bool galeraCommitRefused(Error& e, const Diagnostics& records, const QueryFunction& query) {
    if (e.number() != err::ConnectionLost && std::any_of(records.begin(), records.end(), isNotPrimary)) {
        const std::optional<std::string> status = query(
            "select variable_value from information_schema.global_status "
            "where variable_name = 'wsrep_cluster_status' limit 1");
        if (status == "Primary") e = Error(e.number(), Why::NodePrimaryNow).wrap(e).diagnosticOf(e);
        else if (status) e = Error(e.number(), Why::NodeCutOffNow).wrap(e).diagnosticOf(e);
    }
    // A cluster that refuses a writeset too large rolls the transaction back.
    return std::any_of(records.begin(), records.end(), writesetTooLarge);
}

}  // namespace dbgen
