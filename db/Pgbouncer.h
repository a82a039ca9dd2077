#pragma once
// pgbouncer in front of PostgreSQL: what its errors mean for the run.
#include "db/Diagnostic.h"

#include <string>

namespace dbgen {

std::string pgbouncerExplanation(const DiagRecord& r);
// Why a connection was lost as soon as a transaction was open.
extern const char* const kPoolerDropsTransactions;

}  // namespace dbgen
