#pragma once
// Reading an ODBC connection string: KEY=VALUE attributes separated by ';'.
//
// Braces: a value that starts with '{' right after the '=' runs to the next
// '}' that is not doubled ("}}" stands for one '}'); ';' and '=' inside it
// belong to the value, and text between the closing '}' and the next ';' is
// ignored. Keys are compared without case and without surrounding blanks.
//
// Repeated keys: the last occurrence counts. unixODBC 2.3 takes the last DSN
// or DRIVER when it looks for the driver to load, and psqlODBC and the
// MariaDB driver read every attribute in order, each overwriting the one
// before. (The SQLite driver takes the first: where the run gives a key of
// its own, it removes every value of the user's, so each driver sees one.)
#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

struct ConnectionAttribute {
    std::string key;    // lower case, without surrounding blanks; "" for a part without '='
    std::string value;  // as the driver reads it: braces removed, "}}" as '}'
    std::string text;   // the part as written, without its ';'
};

// Every part of the string in order, empty parts left out.
std::vector<ConnectionAttribute> connectionAttributes(std::string_view cs);

// The value of a key ("" when absent).
std::string attributeOf(std::string_view cs, std::string_view key);

// The connection string without any value of a key; every other part as
// written, each ending in ';'.
std::string withoutAttribute(std::string_view cs, std::string_view key);

// True when the string names a data source or a driver, and no DSN, DRIVER
// or FILEDSN in it is empty. Without one, unixODBC falls back to another
// data source.
bool namesSourceOrDriver(std::string_view cs);

// A value in braces that every driver reads back as it is.
std::string braced(std::string_view value);

// A value every driver reads the same in a connection string, unbraced or braced.
bool plainAttribute(std::string_view value);

}  // namespace dbgen
