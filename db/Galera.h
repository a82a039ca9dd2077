#pragma once
// A Galera cluster of MariaDB servers: what its errors mean for the run, and
// what a node says of itself.
#include "db/Databases.h"

namespace dbgen {

Why galeraExplanation(const DiagRecord& r);
// A refused commit on a node: the node's own word on where it stands now is
// added; true where the cluster rolled the transaction back.
bool galeraCommitRefused(Error& e, const Diagnostics& records, const QueryFunction& query);
// 1 on a node of a cluster, as a column of a query.
extern const char* const kGaleraNodeValue;

}  // namespace dbgen
