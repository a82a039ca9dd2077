#pragma once

namespace dbgen {

// The message of the refused load_extension().
extern const char* const kExtensionLoadingOff;

// Turns off SQLite's memory statistics in the process's SQLite library (the
// one the SQLite ODBC driver links), when that library is present: SQLite
// then takes no mutex around every allocation. Call before any thread or
// connection exists; a failure only means no speed-up. SQLite's threading
// mode is not touched.
void quietSqliteAllocations();

// Makes the SQL functions load_extension(), blob_import() and blob_export()
// fail on every SQLite connection the process opens from now on (when the
// process's SQLite library is present).
void refuseSqlExtensionLoading();
// For the connections this thread opens until called again: a data source
// that asks for load_extension() or the file functions on purpose keeps them.
void allowSqlExtensionLoadingHere(bool allow, bool fileFunctions);

}  // namespace dbgen
