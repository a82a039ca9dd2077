#include "db/Databases.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace dbgen {
namespace {

constexpr const char* kMark = "dbgen_undo";

DatabaseTraits postgres() {
    DatabaseTraits t;
    t.dialect.dollarQuotes = true;
    t.dialect.nestedBlockComments = true;
    t.joins = JoinKinds::DataAndSchemaChanges;
    // psqlODBC's level of rollback on errors, 0: nothing. Its other levels
    // either roll back the whole transaction or wrap every call in a
    // savepoint of their own; the run sets its own instead.
    t.connectKey = "Protocol";
    t.connectValue = [](const std::string&) { return std::string("7.4-0"); };
    t.savepointFirst = {std::string("savepoint ") + kMark};
    // One round trip: the old mark is merged into the transaction, a new one set.
    t.savepointMove = {std::string("release savepoint ") + kMark + "; savepoint " + kMark};
    t.rollbackToSavepoint = std::string("rollback to savepoint ") + kMark;
    t.markAfterCall = {std::string("release savepoint ") + kMark, std::string("savepoint ") + kMark};
    t.cursorProbe = true;
    return t;
}

DatabaseTraits mariadb() {
    DatabaseTraits t;
    t.dialect.hashComments = true;
    t.dialect.backslashEscapes = true;
    t.dialect.backtickNames = true;
    // Table statements commit at once there: they keep their own call, so
    // that what the database kept can be told line by line.
    t.joins = JoinKinds::DataChanges;
    // Connector/ODBC's option bits; 67108864 takes several statements in one call.
    t.connectKey = "OPTION";
    t.connectValue = [](const std::string& given) {
        unsigned long long bits = 0;
        try {
            bits = given.empty() ? 0 : std::stoull(given);
        } catch (const std::exception&) {
        }
        return std::to_string(bits | 67108864ULL);
    };
    // A savepoint of the same name replaces the old one.
    t.savepointFirst = t.savepointMove = {std::string("savepoint ") + kMark};
    t.rollbackToSavepoint = std::string("rollback to savepoint ") + kMark;
    t.markAfterCall = t.savepointMove;
    return t;
}

DatabaseTraits sqlite() {
    DatabaseTraits t;
    t.dialect.backtickNames = true;
    t.dialect.bracketNames = true;
    // In-process: nothing to gain from joining lines.
    t.savepointFirst = {std::string("savepoint ") + kMark};
    t.savepointMove = {std::string("release ") + kMark, std::string("savepoint ") + kMark};
    t.rollbackToSavepoint = std::string("rollback to ") + kMark;
    return t;
}

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

DatabaseTraits traitsForDriver(std::string_view driverName) {
    std::string name(driverName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (has(name, "psqlodbc")) return postgres();
    if (has(name, "maodbc") || has(name, "mariadb") || has(name, "myodbc")) return mariadb();
    if (has(name, "sqlite")) return sqlite();
    return {};
}

}  // namespace dbgen
