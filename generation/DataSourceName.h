#pragma once
// A data source name the driver manager cannot take, told as a name that
// cannot be found, before any driver is asked.
#include <cstddef>
#include <string_view>

namespace dbgen {

// unixODBC refuses a name longer than this with a connection-string syntax
// error (or a buffer length error), though its list holds such a name.
constexpr std::size_t kMaxDataSourceName = 32;

// Throws err::DataSourceNotFound when the source, a name or a connection
// string's DSN, names a data source longer than ODBC allows.
void refuseOverlongDataSourceName(std::string_view source);

}  // namespace dbgen
