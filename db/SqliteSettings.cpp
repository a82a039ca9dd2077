#include "db/SqliteSettings.h"

#include <dlfcn.h>

namespace dbgen {
namespace {

// SQLite's C types, kept opaque: the program does not link SQLite.
using Db = void;
using Context = void;
using Value = void;
using ResultError = void (*)(Context*, const char*, int);
using CreateFunction = int (*)(Db*, const char*, int, int, void*, void (*)(Context*, int, Value**),
                               void (*)(Context*, int, Value**), void (*)(Context*));
using AutoExtension = int (*)(void (*)());

ResultError g_resultError = nullptr;
CreateFunction g_createFunction = nullptr;
thread_local bool t_allowLoadExtension = false;  // SQLite opens on the thread that connects

extern "C" void refuseLoadExtension(Context* context, int, Value**) {
    g_resultError(context,
                  "load_extension() is turned off for this program's connections; a data source that needs an "
                  "extension names it with the driver's LoadExt option, or allows it with AllowLoadExtension=1",
                  -1);
}

// Runs for every SQLite connection the process opens: the SQL function
// load_extension() is replaced by one that refuses, so a script line cannot
// load native code. The C interface the driver uses for LoadExt stays.
extern "C" int hideLoadExtension(Db* db, char**, const void*) {
    if (t_allowLoadExtension) return 0;
    constexpr int kUtf8 = 1;
    for (int args = 1; args <= 2; ++args)
        g_createFunction(db, "load_extension", args, kUtf8, nullptr, refuseLoadExtension, nullptr, nullptr);
    return 0;
}

// Loaded, not linked: the program does not need SQLite, only its driver
// does. The handle stays open: the driver will use the same library.
void* sqliteLibrary() {
    void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libsqlite3.so.0", RTLD_NOW);
    return lib;
}

}  // namespace

void allowSqlExtensionLoadingHere(bool allow) { t_allowLoadExtension = allow; }

void refuseSqlExtensionLoading() {
    void* lib = sqliteLibrary();
    if (!lib) return;
    g_resultError = reinterpret_cast<ResultError>(dlsym(lib, "sqlite3_result_error"));
    g_createFunction = reinterpret_cast<CreateFunction>(dlsym(lib, "sqlite3_create_function"));
    const auto autoExtension = reinterpret_cast<AutoExtension>(dlsym(lib, "sqlite3_auto_extension"));
    if (!g_resultError || !g_createFunction || !autoExtension) return;
    autoExtension(reinterpret_cast<void (*)()>(hideLoadExtension));
}

void quietSqliteAllocations() {
    void* lib = sqliteLibrary();
    if (!lib) return;
    using Config = int (*)(int, ...);
    if (auto config = reinterpret_cast<Config>(dlsym(lib, "sqlite3_config"))) {
        constexpr int kMemStatus = 9;  // SQLITE_CONFIG_MEMSTATUS
        config(kMemStatus, 0);        // SQLITE_MISUSE once SQLite is initialized: then nothing changes
    }
}

}  // namespace dbgen
