// SQLite through the SQLite ODBC driver, on a file.
#include "db/Databases.h"
#include "db/Error.h"
#include "db/SqliteSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace dbgen {
namespace {

std::int32_t number(const DiagRecord& r) {
    if (r.state == "HY000" && r.native == 1 && contains(r.message, "no such table:")) return err::TableNotFound;
    return commonNumber(r);
}

// The only refusal of the program's own authorizer.
Why explanation(const DiagRecord& r) {
    if (contains(r.message, "not authorized")) return Why::FileFunctionsOff;
    if (contains(r.message, kExtensionLoadingOff)) return Why::ExtensionLoadingOff;
    return commonExplanation(r);
}

// SQLite rolls a transaction back itself when a cancelled statement was
// writing: what the rollback was for has happened.
bool alreadyRolledBack(const DiagRecord& r) { return contains(r.message, "no transaction is active"); }

// In a rollback journal mode the commit takes place only when the journal
// is done with, after every write; a full disk (13) stops a write, so the
// journal rolls the file back, now or at the next open. Other errors may
// come at or after that point, and a WAL counts a commit frame written
// before a failure.
bool endedRefusalRolledBack(const std::string& journalMode, const Diagnostics& commit) {
    const bool journal = journalMode == "delete" || journalMode == "truncate" || journalMode == "persist";
    return journal && !commit.empty() &&
           std::all_of(commit.begin(), commit.end(), [](const DiagRecord& r) { return r.native == 13; });
}

bool stillInTransaction(const DiagRecord& r) {
    return contains(r.message, "cannot start a transaction within a transaction");
}

Error fileCannotOpen(const std::string& file) {
    if (file.empty()) return Error(err::DatabaseError, Why::SqliteNoFile);
    const std::filesystem::path path(file);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code ec;
    const auto because = [&](const char* kind, std::string system = {}) {
        return Error(err::DatabaseError, Why::SqliteCannotOpen, {file, kind, folder.string(), std::move(system)});
    };
    if (!std::filesystem::is_directory(folder, ec))
        return because(std::filesystem::exists(folder, ec) ? "folderIsFile" : "noFolder");
    if (std::filesystem::exists(path, ec) && ::access(file.c_str(), R_OK | W_OK) != 0)
        return because("file", std::strerror(errno));
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return because("folder", std::strerror(errno));
    return because("");
}

// SQLite's "cannot open" (14) names neither the file nor the cause.
std::optional<Error> openRefused(const Error& e, const SettingFunction& setting) {
    if (e.nativeError() != 14) return std::nullopt;
    return fileCannotOpen(setting("Database"));
}

}  // namespace

DatabaseTraits sqliteTraits() {
    DatabaseTraits t;
    t.dialect.backtickNames = true;
    t.dialect.bracketNames = true;
    // The driver's NoTXN=1 would run every line in autocommit: the run's
    // own connection keeps its transaction, whatever the data source says.
    // The file needs no login; a user ID or password is never passed on,
    // where the driver would read options in it.
    t.credentials = Credentials::Unused;
    t.connectSettings = {{"NoTXN", [](const std::string&, unsigned) { return std::string("0"); }}};
    // In-process: nothing to gain from joining lines.
    t.savepointSet = "savepoint {mark}";
    t.savepointRelease = "release {mark}";
    t.rollbackToSavepoint = {"rollback to {mark}", "release {mark}"};

    t.tablesInCurrentCatalog = false;
    t.inProcess = true;
    // A COMMIT refused for a lock another connection holds leaves the
    // transaction open: the run's rollback then ends it, nothing committed.
    // After a full disk or an I/O error SQLite ends it by itself: see
    // endedRefusalRolledBack for when the file cannot hold it.
    t.refusedCommitProbe = "begin";
    t.stillInTransaction = stillInTransaction;
    t.refusalContextQuery = "pragma journal_mode";
    t.endedRefusalRolledBack = endedRefusalRolledBack;
    // The connection's, not the transaction's.
    t.beginReadOnly = "pragma query_only = 1";
    t.endReadOnly = "pragma query_only = 0";
    t.number = number;
    t.explanation = explanation;
    t.alreadyRolledBack = alreadyRolledBack;
    t.openRefused = openRefused;
    return t;
}

}  // namespace dbgen
