#pragma once
// What a table replacement and the dry run's account of one share.
#include "script/TableNames.h"

#include <functional>
#include <string>

namespace dbgen {

// The start of the words for a directive whose name is not a table name.
std::string notATableName(const std::string& name);

// Each numbered dimension table in turn while `step` returns true (a step
// may also end it by throwing); false when the counter ran out first.
bool forEachDimensionTable(const DimensionTables& dims, const std::function<bool(const std::string&)>& step);

}  // namespace dbgen
