#pragma once
// pgbouncer in front of PostgreSQL: what its errors mean for the run.
#include "db/Diagnostic.h"
#include "db/Error.h"

namespace dbgen {

Why pgbouncerExplanation(const DiagRecord& r);

}  // namespace dbgen
