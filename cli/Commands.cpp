/*
 * Defines the commands in one static table, which holds each command's name, what it reads, its
 * usage line, its description and its entry point. `findCommand` searches it by exact name.
 */
#include "cli/Commands.h"

namespace cli {

const std::vector<Command>& commands() {
    // The continuation lines of an `about` text are indented 16 spaces, to match the column where
    // `helpText` starts the description.
    static const std::vector<Command> table{
        {"run", Takes::ScriptAndSource, "run SCRIPT -d DATA_SOURCE [options]", "run the script and commit it",
         runCommand},
        {"check", Takes::ScriptAndSource, "check SCRIPT -d DATA_SOURCE [options]",
         "dry run: read the script, report its lines by kind and, for\n"
         "                each table directive, whether the table exists now and which\n"
         "                tables a replacement would drop; changes nothing",
         checkCommand},
        {"data-sources", Takes::Nothing, "data-sources", "list the system ODBC data sources",
         [](const Options&) { return dataSourcesCommand(); }},
    };
    return table;
}

const Command* findCommand(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace cli
