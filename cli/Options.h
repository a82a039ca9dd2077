#pragma once
// The command line: what to do, on which script and data source, and how.
#include "cli/CliFrontEnd.h"
#include "cli/ExitStatus.h"

#include <string>

namespace cli {

struct Command;

struct Options {
    const Command* command = nullptr;  // from the table of commands (cli/Commands.h)
    std::string script, source, user, passwordEnv, passwordFile;
    std::string encoding;  // empty: UTF-8
    bool statements = false;  // statements end with ';' and may span lines
    bool trial = false;       // run: roll the whole script back at its end
    Replace replace = Replace::Unset;
    std::string progress = "auto";
    bool quiet = false;
};

// Reads the command line; wrong usage ends the process with its message and
// status 2, --help and --version with their text and status 0.
Options parse(int argc, char** argv);

// Ends the process with "dbgeneration-cli: MESSAGE" and how to get help.
[[noreturn]] void usage(const std::string& message);

// Ends the process with "dbgeneration-cli: error: MESSAGE".
[[noreturn]] void fail(const std::string& message, int code = kFailed);

// A connection string with a PWD or PASSWORD key.
bool holdsPassword(const std::string& source);

}  // namespace cli
