#include "script/TableNames.h"

#include "script/Words.h"

namespace dbgen {

bool isTableName(std::string_view name, const SqlDialect& dialect) {
    std::size_t i = name.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    const std::size_t end = name.find_last_not_of(' ') + 1;
    int parts = 0;
    for (;;) {
        if (i >= end) return false;
        const char open = name[i];
        if (open == '"' || (open == '`' && dialect.backtickNames) || (open == '[' && dialect.bracketNames)) {
            // A doubled quote stands for itself; a bracketed name has no escape.
            const char close = open == '[' ? ']' : open;
            std::size_t j = i + 1;
            bool closed = false, empty = true;
            while (j < end) {
                const char x = name[j];
                if (x == '\0' || x == '\r' || x == '\n') return false;
                if (x == close) {
                    if (open != '[' && j + 1 < end && name[j + 1] == close) {
                        j += 2;
                        empty = false;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                empty = false;
                ++j;
            }
            if (!closed || empty) return false;
            i = j;
        } else if (wordStart(static_cast<unsigned char>(open))) {
            while (i < end && wordChar(static_cast<unsigned char>(name[i]))) ++i;
        } else {
            return false;
        }
        if (++parts > 2) return false;
        if (i == end) return true;
        if (name[i] != '.') return false;
        ++i;
    }
}

}  // namespace dbgen
