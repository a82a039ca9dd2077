// A shared object that leaves a file behind when it is loaded: proof that a
// script line could load native code. The file is DBGEN_MARKER's value.
// With DBGEN_PROBE set, it also writes there what the process itself sees of
// its descriptors 0 to 2 and its environment, which an undumpable process
// hides from every other user but root.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
struct Mark {
    Mark() {
        if (const char* path = std::getenv("DBGEN_MARKER"))
            if (std::FILE* f = std::fopen(path, "w")) std::fclose(f);
        if (const char* path = std::getenv("DBGEN_PROBE")) probe(path);
    }
    // The initial environment block, whose bounds /proc/self/stat gives
    // (fields 50 and 51) to the process itself.
    static std::string environmentBlock() {
        std::FILE* f = std::fopen("/proc/self/stat", "rb");
        if (!f) return {};
        char buf[4096] = {};
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        const std::string stat(buf, n);
        std::size_t at = stat.rfind(')');
        if (at == std::string::npos) return {};
        unsigned long long start = 0, end = 0;
        for (int field = 2; field < 51 && at != std::string::npos; ++field) {
            at = stat.find(' ', at + 1);
            if (at == std::string::npos) return {};
            if (field + 1 == 50) start = std::strtoull(stat.c_str() + at + 1, nullptr, 10);
            if (field + 1 == 51) end = std::strtoull(stat.c_str() + at + 1, nullptr, 10);
        }
        if (start == 0 || end <= start) return {};
        return std::string(reinterpret_cast<const char*>(start), end - start);
    }
    static void probe(const char* path) {
        std::string seen;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[256] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            seen += ::readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "closed";
            seen += fd < 2 ? " " : "\n";
        }
        // What /proc/PID/environ shows, read from the process's own memory:
        // an undumpable process's /proc files belong to root, even for itself.
        seen += environmentBlock();
        if (std::FILE* f = std::fopen(path, "wb")) {
            std::fwrite(seen.data(), 1, seen.size(), f);
            std::fclose(f);
        }
    }
} mark;
}  // namespace

extern "C" int sqlite3_extension_init(void*, char**, const void*) { return 0; }
