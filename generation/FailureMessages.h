#pragma once
#include <cstdint>
#include <string>

namespace dbgen {

struct FailureMessage {
    std::string title;
    std::string prompt;
};

// What the user is told when a generation run stops on an error.
FailureMessage runFailureMessage(std::int32_t number, const std::string& description);

}  // namespace dbgen
