#pragma once
// Files the tests hand to the program, in the private test folder.
#include "support/TestEnv.h"

#include <fstream>
#include <string>
#include <vector>

namespace testenv {

// A file of exactly these bytes; its path.
inline std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A script of these lines, each ended by eol; its path.
inline std::string writeScript(const std::vector<std::string>& lines, const std::string& name = "run.sql",
                               const std::string& eol = "\r\n") {
    std::string text;
    for (const auto& l : lines) text += l + eol;
    return writeFile(name, text);
}

}  // namespace testenv
