#include "db/Pgbouncer.h"

namespace dbgen {

std::string pgbouncerExplanation(const DiagRecord& r) {
    if (contains(r.message, "statement pooling"))
        return "The connection goes through a pooler in statement pooling mode, which cannot carry a "
               "transaction, and the run needs one: use session or transaction pooling for this data source";
    return {};
}

const char* const kPoolerDropsTransactions =
    " as soon as a transaction was open, which is what a pooler in statement pooling mode does: it cannot carry a "
    "transaction, and the run needs one. Use session or transaction pooling for this data source";

}  // namespace dbgen
