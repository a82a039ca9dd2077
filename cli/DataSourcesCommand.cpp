/*
 * Prints each system ODBC data source name on its own stdout line; when there is none, it explains
 * on stderr where they are defined. Either way the status is 0, passed through `finishOutput`.
 */
#include "cli/Commands.h"

#include "datasources/DataSources.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

int dataSourcesCommand() {
    const std::vector<std::string> names = dbgen::systemDataSourceNames();
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    if (names.empty())
        std::fprintf(stderr, "dbgeneration-cli: no data sources are defined. They are the sections of %s; see "
                             "\"Defining a data source\" in dbgeneration-cli(1). -d also takes a connection "
                             "string (a text with '=').\n", dbgen::systemDataSourceFile().c_str());
    return finishOutput(0);
}

}  // namespace cli
