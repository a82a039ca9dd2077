// Prints the system data source names, one a line (for tests that need a
// fresh process with another ODBC configuration).
#include "datasources/DataSources.h"

#include <cstdio>

int main() {
    for (const auto& name : dbgen::systemDataSourceNames()) std::printf("%s\n", name.c_str());
}
