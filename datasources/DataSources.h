#pragma once
#include <string>
#include <vector>

namespace dbgen {
// unixODBC's system data source names, in the driver manager's order,
// unfiltered. User data sources are not included.
std::vector<std::string> systemDataSourceNames();
// The file the system data sources come from: $ODBCSYSINI/odbc.ini or /etc/odbc.ini.
std::string systemDataSourceFile();
// unixODBC creates an empty ~/.odbc.ini whenever it looks for user data
// sources and there is none; the program points it at an empty file then.
// Before the first ODBC call.
void leaveHomeUntouched();
}  // namespace dbgen
