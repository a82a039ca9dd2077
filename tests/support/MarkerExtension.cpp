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
    static void probe(const char* path) {
        std::string seen;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[256] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            seen += ::readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "closed";
            seen += fd < 2 ? " " : "\n";
        }
        if (std::FILE* env = std::fopen("/proc/self/environ", "rb")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, env)) > 0;) seen.append(buf, n);
            std::fclose(env);
        }
        if (std::FILE* f = std::fopen(path, "wb")) {
            std::fwrite(seen.data(), 1, seen.size(), f);
            std::fclose(f);
        }
    }
} mark;
}  // namespace

extern "C" int sqlite3_extension_init(void*, char**, const void*) { return 0; }
