#pragma once
// The password, from where the options say, or asked at the terminal.
#include "cli/Options.h"

#include <string>

namespace cli {

// Ends the process with status 2 where the named source cannot be read,
// or with 130 when a signal ends the terminal's question.
std::string password(const Options& o);

}  // namespace cli
