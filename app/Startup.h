#pragma once
#include "datasources/DataSources.h"
#include "db/Databases.h"

#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <string>

// The runtime folder the program made for itself, if any.
inline std::string& runtimeFolder() {
    static std::string dir;
    return dir;
}
inline void removeRuntimeFolder() {
    std::error_code ignored;
    if (!runtimeFolder().empty()) std::filesystem::remove_all(runtimeFolder(), ignored);
}

// Process set-up that must happen before the QApplication exists.
inline void prepareProcess() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    dbgen::prepareDatabaseDrivers();

    dbgen::leaveHomeUntouched();

    // Without a runtime folder Qt warns and makes one under /tmp that stays.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        std::string& dir = runtimeFolder();
        dir = (std::filesystem::temp_directory_path() / "dbgeneration-XXXXXX").string();
        if (mkdtemp(dir.data())) {
            qputenv("XDG_RUNTIME_DIR", dir.c_str());
            std::atexit(removeRuntimeFolder);
        } else {
            dir.clear();
        }
    }
}
