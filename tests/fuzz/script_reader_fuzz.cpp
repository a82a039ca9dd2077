// libFuzzer target: the script reader and the line kinds on arbitrary bytes.
#include "db/Error.h"
#include "generation/ScriptReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("script", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) abort();

    dbgen::ScriptReader reader(path);
    if (reader.length() != size) abort();
    std::size_t bytes = 0, lines = 0;
    while (!reader.atEnd()) {
        const std::string_view line = reader.next();
        bytes += line.size();
        if (++lines != reader.lineNumber()) abort();
        if (dbgen::countChars(line) > line.size()) abort();
        std::string_view table;
        if (dbgen::classifyLine(line, &table) == dbgen::LineKind::Directive) {
            if (line.substr(0, 2) != "--" || table.size() + 7 > line.size()) abort();
            if (table.data() + table.size() != line.data() + line.size()) abort();
        }
    }
    // Every byte belongs to a line or is a terminator (or the byte-order mark).
    if (bytes + 2 * lines + 3 < size) abort();
    if (bytes > size) abort();
    return 0;
}
