#pragma once
#include <string>
#include <vector>

namespace dbgen {
// unixODBC's system data source names, in the driver manager's order,
// unfiltered. User data sources are not included.
std::vector<std::string> systemDataSourceNames();
}  // namespace dbgen
