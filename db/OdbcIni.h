#pragma once
// What odbc.ini and odbcinst.ini say, read as the driver manager reads them
// (the user's file, then the system's).
#include <string>

namespace dbgen {

// A key of a data source's section in odbc.ini ("" when absent).
std::string odbcIniValue(const std::string& dsn, const std::string& key);

// The library of the driver a connection would use, as the connection
// string's DRIVER, or else the data source's Driver key, names it in
// odbcinst.ini ("" when neither names one).
std::string configuredDriver(std::string driver, const std::string& dsn);

// A key of the program's own in the data source: in the connection string
// when source is one, else in its odbc.ini section. A connection string's
// value comes without surrounding blanks and in lower case.
std::string dataSourceSetting(const std::string& source, bool isConnString, const char* key);

}  // namespace dbgen
