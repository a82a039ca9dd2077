#pragma once
// What a table replacement and the dry run's account of one share.
#include "db/Connection.h"
#include "script/TableNames.h"

#include <functional>
#include <optional>
#include <string>

namespace dbgen {

// How many numbers in a row past the first missing one are tried where the
// catalog cannot tell which dimension tables exist.
inline constexpr long kNumbersPastAGap = 16;

// Each numbered dimension table a replacement drops, in turn: 1, 2, ... up
// to the first one `step` finds missing (returns false for), then those
// past that gap which `catalog` lists; where it does not list the fact
// table (it cannot be told from), every number on until kNumbersPastAGap
// in a row are missing. A step may end it by throwing. False when the
// counter ran out first.
bool forEachDimensionTable(const DimensionTables& dims, const std::optional<Catalog>& catalog,
                           const std::function<bool(const std::string&)>& step);

}  // namespace dbgen
