#pragma once
// The commands of dbgeneration-cli; each returns the exit status.
#include "cli/Options.h"

namespace cli {

// run: runs the script and commits it.
int runCommand(const Options& o);
// check: the dry run, which changes nothing.
int checkCommand(const Options& o);
// data-sources: the system's data source names.
int dataSourcesCommand();

// Output that did not reach its reader is a failure of the command.
int finishOutput(int code);

}  // namespace cli
