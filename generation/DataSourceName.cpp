#include "generation/DataSourceName.h"

#include "db/ConnectionString.h"
#include "db/Error.h"

#include <string>

namespace dbgen {

void refuseOverlongDataSourceName(std::string_view source) {
    const std::string name = source.find('=') == std::string_view::npos ? std::string(source) : attributeOf(source, "DSN");
    if (name.size() <= kMaxDataSourceName) return;
    // The name itself is not repeated: a connection string may carry a password.
    throw Error(err::DataSourceNotFound, "Data source name too long: it has " + std::to_string(name.size()) +
                                             " characters, and ODBC allows at most " +
                                             std::to_string(kMaxDataSourceName));
}

}  // namespace dbgen
