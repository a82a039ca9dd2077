// A shared object that leaves a file behind when it is loaded: proof that a
// script line could load native code. The file is DBGEN_MARKER's value.
#include <cstdio>
#include <cstdlib>

namespace {
struct Mark {
    Mark() {
        if (const char* path = std::getenv("DBGEN_MARKER"))
            if (std::FILE* f = std::fopen(path, "w")) std::fclose(f);
    }
} mark;
}  // namespace

extern "C" int sqlite3_extension_init(void*, char**, const void*) { return 0; }
