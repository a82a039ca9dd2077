/*
 * Any diagnostic that mentions statement pooling is explained as StatementPooling; any other gives
 * None.
 */
#include "db/Pgbouncer.h"

namespace dbgen {

Why pgbouncerExplanation(const DiagRecord& r) {
    return contains(r.message, "statement pooling") ? Why::StatementPooling : Why::None;
}

}  // namespace dbgen
