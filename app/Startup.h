#pragma once
#include "db/SqliteSettings.h"

#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <string>

// Process set-up that must happen before the QApplication exists.
inline void prepareProcess() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    dbgen::quietSqliteAllocations();
    dbgen::refuseSqlExtensionLoading();

    // unixODBC creates an empty ~/.odbc.ini when there is none; with none
    // there are no user data sources to find, so it reads an empty file instead.
    const char* home = std::getenv("HOME");
    if (!qEnvironmentVariableIsSet("ODBCINI") && home &&
        !std::filesystem::exists(std::filesystem::path(home) / ".odbc.ini"))
        qputenv("ODBCINI", "/dev/null");

    // Without a runtime folder Qt warns and makes one under /tmp that stays.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        static std::string dir = (std::filesystem::temp_directory_path() / "dbgeneration-XXXXXX").string();
        if (mkdtemp(dir.data())) {
            qputenv("XDG_RUNTIME_DIR", dir.c_str());
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            });
        }
    }
}
