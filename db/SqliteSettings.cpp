#include "db/SqliteSettings.h"

#include <dlfcn.h>
#include <strings.h>

namespace dbgen {

const char* const kExtensionLoadingOff = "load_extension() is turned off for this program's connections";

namespace {

// SQLite's C types, kept opaque: the program does not link SQLite.
using Db = void;
using Context = void;
using Value = void;
using ResultError = void (*)(Context*, const char*, int);
using CreateFunction = int (*)(Db*, const char*, int, int, void*, void (*)(Context*, int, Value**),
                               void (*)(Context*, int, Value**), void (*)(Context*));
using AutoExtension = int (*)(void (*)());
using Authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);
using SetAuthorizer = int (*)(Db*, Authorizer, void*);

ResultError g_resultError = nullptr;
CreateFunction g_createFunction = nullptr;
SetAuthorizer g_setAuthorizer = nullptr;
thread_local bool t_allowLoadExtension = false;  // SQLite opens on the thread that connects
thread_local bool t_allowFileFunctions = false;

// The driver's blob_import() and blob_export() read and write any file the
// user may; a written file outlives the rollback. The driver defines them
// after the open, over any function of the same name, so they are refused
// where a statement is prepared instead.
extern "C" int refuseFileFunctions(void*, int action, const char*, const char* function, const char*, const char*) {
    constexpr int kFunction = 31, kOk = 0, kDeny = 1;  // SQLITE_FUNCTION, SQLITE_OK, SQLITE_DENY
    if (action != kFunction || !function) return kOk;
    return strcasecmp(function, "blob_import") == 0 || strcasecmp(function, "blob_export") == 0 ? kDeny : kOk;
}

extern "C" void refuseLoadExtension(Context* context, int, Value**) {
    g_resultError(context, kExtensionLoadingOff, -1);
}

// Runs for every SQLite connection the process opens: the SQL function
// load_extension() is replaced by one that refuses, so a script line cannot
// load native code. The C interface the driver uses for LoadExt stays.
extern "C" int hideLoadExtension(Db* db, char**, const void*) {
    if (!t_allowFileFunctions && g_setAuthorizer) g_setAuthorizer(db, refuseFileFunctions, nullptr);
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

void allowSqlExtensionLoadingHere(bool allow, bool fileFunctions) {
    t_allowLoadExtension = allow;
    t_allowFileFunctions = fileFunctions;
}

void refuseSqlExtensionLoading() {
    void* lib = sqliteLibrary();
    if (!lib) return;
    g_resultError = reinterpret_cast<ResultError>(dlsym(lib, "sqlite3_result_error"));
    g_createFunction = reinterpret_cast<CreateFunction>(dlsym(lib, "sqlite3_create_function"));
    const auto autoExtension = reinterpret_cast<AutoExtension>(dlsym(lib, "sqlite3_auto_extension"));
    g_setAuthorizer = reinterpret_cast<SetAuthorizer>(dlsym(lib, "sqlite3_set_authorizer"));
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
