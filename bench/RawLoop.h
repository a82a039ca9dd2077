// The raw ODBC loop: the least any ODBC tool can do with a script.
#pragma once

#include <string>

// Reads FILE (CRLF or LF lines), skips comment lines (directives included),
// and runs the other lines inside one transaction with one commit: one
// SQLExecDirect per line when perCall is 1, else perCall lines joined with
// "\n;" per call, every result read with SQLMoreResults. SOURCE is a data
// source name, or a connection string when it contains '='. Savepoints per
// call can be added (BENCH_RAW_FIRST, _BEFORE, _AFTER: see RawLoop.cpp).
// Prints "seconds peak_rss_kb cpu_seconds calls"; returns 1 if a call failed.
int rawLoop(const std::string& source, const std::string& user, const std::string& pw, const char* path,
            long perCall);
