#include "db/SqliteSettings.h"

#include <dlfcn.h>

namespace dbgen {

void quietSqliteAllocations() {
    // Loaded, not linked: the program does not need SQLite, only its driver does.
    void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libsqlite3.so.0", RTLD_NOW);
    if (!lib) return;
    using Config = int (*)(int, ...);
    if (auto config = reinterpret_cast<Config>(dlsym(lib, "sqlite3_config"))) {
        constexpr int kMemStatus = 9;  // SQLITE_CONFIG_MEMSTATUS
        config(kMemStatus, 0);        // SQLITE_MISUSE once SQLite is initialized: then nothing changes
    }
    // The handle stays open: the driver will use the same library.
}

}  // namespace dbgen
