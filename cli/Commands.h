#pragma once
// The commands of dbgeneration-cli, as one table: the dispatch, the option
// parsing and the usage text all read it.
#include "cli/Options.h"

#include <string>
#include <vector>

namespace cli {

// What a command reads of the command line besides --help and --version.
enum class Takes {
    Nothing,         // no argument; the options, if given, are not read
    ScriptAndSource  // one SCRIPT, -d DATA_SOURCE and the options of a run
};

struct Command {
    const char* name;
    Takes takes;
    const char* usage;  // its line under "Usage:", after the program's name
    const char* about;  // its lines under "Commands:", after the name's column
    int (*run)(const Options& o);  // returns the exit status
};

// The commands, in the order the usage text lists them.
const std::vector<Command>& commands();
// The command of that name, or null.
const Command* findCommand(const std::string& name);

// run: runs the script and commits it.
int runCommand(const Options& o);
// check: the dry run, which changes nothing.
int checkCommand(const Options& o);
// data-sources: the system's data source names.
int dataSourcesCommand();

// Output that did not reach its reader is a failure of the command.
int finishOutput(int code);

}  // namespace cli
