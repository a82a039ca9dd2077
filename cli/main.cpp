// dbgeneration-cli: the generation run without a window, for servers,
// pipelines and scheduled jobs.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/Signals.h"
#include "datasources/DataSources.h"
#include "db/Databases.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

int finishOutput(int code) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dbgeneration-cli: error: cannot write the output: %s\n", std::strerror(errno));
        return kFailed;
    }
    return code;
}

}  // namespace cli

int main(int argc, char** argv) {
    using namespace cli;
    prepareProcess();
    dbgen::prepareDatabaseDrivers();  // before any thread or connection
    dbgen::leaveHomeUntouched();
    const Options o = parse(argc, argv);
    return o.command->run(o);
}
