#pragma once
// The one way an ODBC call's answer becomes the program's: a failed call's
// diagnostic records are read as data, and the database module's hooks
// tell what they mean.
#include "db/Databases.h"
#include "db/Error.h"
#include "db/odbc/Handle.h"

#include <sql.h>

namespace dbgen::odbc {

Diagnostics readDiagnostics(SQLSMALLINT type, SQLHANDLE handle);

// The error for a failed call's records; `what` names the call where the
// driver left no record.
Error makeError(const Diagnostics& records, const char* what, const DatabaseTraits& traits);

// Returns when the call succeeded (SQL_NO_DATA included); throws its error otherwise.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what, const DatabaseTraits& traits);
inline void check(SQLRETURN rc, const Handle& h, const char* what, const DatabaseTraits& traits) {
    check(rc, h.type(), h.get(), what, traits);
}

// A handle of `type` under `parent`, or the parent's error.
Handle allocate(SQLSMALLINT type, const Handle& parent, const char* what, const DatabaseTraits& traits);

inline SQLCHAR* sqlText(std::string_view s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.data())); }

}  // namespace dbgen::odbc
