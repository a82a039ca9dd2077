#include "db/ConnectionString.h"
#include "db/OdbcIni.h"
#include "db/odbc/OdbcConnection.h"

#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace dbgen::odbc {
namespace {

// A name for the run's own savepoint and marker that no script can know.
std::string unguessableName() {
    unsigned char bytes[12] = {};
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) bytes[0] ^= 1;
        std::fclose(f);
    }
    static const char hex[] = "0123456789abcdef";
    std::string name = "dbgen_";
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

// A driver that echoes the connection string in a message would show the
// password: such a message is replaced, never edited.
void dropEchoedConnectionStrings(Error& e) {
    for (const DiagRecord& r : e.records()) {
        std::string lower = r.message;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("pwd=") != std::string::npos || lower.find("password=") != std::string::npos) {
            e = Error(e.number(), Why::EchoedConnectionString).diagnosticOf(e);
            return;
        }
    }
}

// A user ID or password is a value: a driver that reads ';', '{' or '}'
// inside it as the end of the value would take the rest as options.
void refuseAttributeText(const std::string& value, const char* what) {
    if (value.find_first_of(";{}") != std::string::npos)
        throw Error(err::InvalidArgument, Why::AttributeUnsafe, {what});
}

// The user's connection, with the run's own values of traits.connectSettings
// made from the ones it gives; "" where a user ID or password a connection
// string cannot carry as it stands keeps the data source's own connection.
std::string tunedConnectionString(const DatabaseTraits& traits, const std::string& source, bool isConnString,
                                  const std::string& user, const std::string& password, unsigned loginTimeout) {
    std::string cs, dsn;
    if (isConnString) {
        cs = source + (source.back() == ';' ? "" : ";");
        dsn = attributeOf(source, "DSN");
    } else if (source.find_first_of(";{}[]") == std::string::npos &&
               (traits.credentials != Credentials::Plain || (plainAttribute(user) && plainAttribute(password)))) {
        cs = "DSN=" + source + ";";
        dsn = source;
    } else {
        return {};
    }
    // Drivers differ in which of two values of a key they take, and one
    // that reads no braces may find a key inside another's braced value:
    // the user's own goes, and the run's stands first and last.
    if (isConnString)
        for (const DatabaseTraits::ConnectSetting& s : traits.connectSettings) cs = withoutAttribute(cs, s.key);
    std::string own;
    for (const DatabaseTraits::ConnectSetting& s : traits.connectSettings) {
        std::string given = isConnString ? attributeOf(source, s.key) : std::string();
        if (given.empty() && !dsn.empty()) given = odbcIniValue(dsn, s.key);
        own += s.key + "=" + s.value(given, loginTimeout) + ";";
    }
    return own + cs + own;
}

bool sameSettings(const DatabaseTraits& a, const DatabaseTraits& b) {
    if (a.connectSettings.size() != b.connectSettings.size()) return false;
    for (std::size_t i = 0; i < a.connectSettings.size(); ++i)
        if (a.connectSettings[i].key != b.connectSettings[i].key) return false;
    return true;
}

}  // namespace

OdbcConnection::OdbcConnection() : mark_(unguessableName()) {}

OdbcConnection::~OdbcConnection() {
    freeStatement();
    if (dbc_ && connected_) {
        if (inTransaction_ && !unusable_) SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
        SQLDisconnect(dbc_.get());
    }
}

void OdbcConnection::Open(const std::string& source, const std::string& user, const std::string& password) {
    const bool isConnString = source.find('=') != std::string::npos;
    // The text is not echoed: a connection string may carry a password.
    if (source.empty())
        throw Error(err::DataSourceNotFound, Why::NoSourceName).diagnostic("IM002", 0);
    if (isConnString && !namesSourceOrDriver(source))
        throw Error(err::DataSourceNotFound, Why::NoSourceInString).diagnostic("IM002", 0);
    // The driver manager lists a longer name but refuses it with a
    // misleading syntax or length error. The name is not repeated: a
    // connection string may carry a password.
    if (const std::string name = isConnString ? attributeOf(source, "DSN") : source; name.size() > SQL_MAX_DSN_LENGTH)
        throw Error(err::DataSourceNotFound, Why::SourceNameTooLong,
                    {std::to_string(name.size()), std::to_string(SQL_MAX_DSN_LENGTH)});
    if (isConnString) {
        refuseAttributeText(user, "user");
        refuseAttributeText(password, "password");
    }
    // The driver the data source names decides the run's own setting, so
    // that a single connect is enough; its own name after the connect is
    // what counts, and where the two disagree the run connects again.
    const DatabaseTraits expected =
        traitsForDriver(isConnString ? configuredDriver(attributeOf(source, "DRIVER"), attributeOf(source, "DSN"))
                                     : configuredDriver(std::string(), source));
    traits_ = expected;
    allocateConnection();
    setTimeouts(source, isConnString);
    allowDriverExtensionsHere(dataSourceSetting(source, isConnString, "AllowLoadExtension") == "1",
                              dataSourceSetting(source, isConnString, "AllowFileFunctions") == "1");
    struct Reset {
        ~Reset() { allowDriverExtensionsHere(false, false); }
    } reset;
    connectAs(expected, source, isConnString, user, password);
    // What the run rests on is asked before anything changes; without an
    // answer there is no run.
    SQLUSMALLINT txn = SQL_TC_NONE;
    check(SQLGetInfo(dbc_.get(), SQL_TXN_CAPABLE, &txn, sizeof txn, nullptr), dbc_, "Open");
    rollsBackTableChanges_ = txn == SQL_TC_ALL;
    SQLCHAR driver[256] = {};
    SQLSMALLINT len = 0;
    check(SQLGetInfo(dbc_.get(), SQL_DRIVER_NAME, driver, sizeof driver, &len), dbc_, "Open");
    traits_ = traitsForDriver(reinterpret_cast<char*>(driver));
    if (!sameSettings(traits_, expected)) {
        // Connect again with the run's own setting (or without a setting
        // meant for another driver).
        SQLDisconnect(dbc_.get());
        connected_ = false;
        connectAs(traits_, source, isConnString, user, password);
    }
    textStatementNeeded_ = false;
    if (traits_.preparesRefusedLines) {
        SQLCHAR version[64] = {};
        check(SQLGetInfo(dbc_.get(), SQL_DRIVER_VER, version, sizeof version, &len), dbc_, "Open");
        textStatementNeeded_ =
            traits_.preparesRefusedLines(reinterpret_cast<char*>(driver), reinterpret_cast<char*>(version));
    }
    if (dataSourceSetting(source, isConnString, "AllowLocalInfile") == "1") traits_.dialect.refuseLocalFiles = false;
    maxCall_ = 0;
    opening_ = {};
    if (!traits_.openingColumns.empty()) askOpening();
}

// Each round trip counts in a short run far from its server: what the
// connect needs to know comes in one answer, and every part of it must be
// there. The data source or the server may start the session in a mode
// that reads statements otherwise. The count of transaction ends is read
// apart only where the session's limits refuse it (a data source's
// start-up statement).
void OdbcConnection::askOpening() {
    const bool counts = !traits_.transactionEndsValue.empty();
    const std::string plain = "select " + traits_.openingColumns + " limit 1";
    std::vector<std::optional<std::string>> v;
    if (counts) {
        try {
            v = askRow("select " + traits_.openingColumns + ", " + traits_.transactionEndsValue + " limit 1", 6);
        } catch (const Error& e) {
            if (!refusedByRule(e) || unusable_) throw;
        }
    }
    if (v.empty()) v = askRow(plain, 5);
    const auto flag = [&](std::size_t i) {
        if (!v[i] || (*v[i] != "0" && *v[i] != "1"))
            throw Error(err::DatabaseError, Why::QueryAnswerGarbled, {plain});
        return *v[i] == "1";
    };
    const unsigned long long limit = std::strtoull(v[0].value_or("0").c_str(), nullptr, 10);
    if (limit > traits_.callFraming) maxCall_ = static_cast<std::size_t>(limit - traits_.callFraming);
    opening_.readOnly = flag(1);
    opening_.clusterNode = flag(2);
    opening_.catalogReady = flag(3);
    if (!v[4]) throw Error(err::DatabaseError, Why::NoSettingsAnswer);
    followSettings(*v[4]);
    ownEndSent_ = false;
    if (counts) opening_.ends = v.size() > 5 && v[5] ? *v[5] : transactionEnds();
    opening_.asked = true;
    opening_.sessionAsOpened = true;
}

// Connects with the run's own traits.connectSettings where there are
// some and they can be given; the data source itself is left as it is.
void OdbcConnection::connectAs(const DatabaseTraits& traits, const std::string& source, bool isConnString,
                               const std::string& user, const std::string& password) {
    const std::string tuned =
        traits.connectSettings.empty()
            ? std::string()
            : tunedConnectionString(traits, source, isConnString, user, password, loginTimeout_);
    tuned_ = !tuned.empty();
    try {
        // A driver that asks for no login gets none: it might read options in it.
        if (tuned_ && traits.credentials == Credentials::Unused) connect(tuned, std::string(), {}, {});
        else if (tuned_) connect(tuned, std::string(), user, password);
        else if (isConnString) connect(source, std::string(), user, password);
        else connect(std::string(), source, user, password);
    } catch (Error& e) {
        dropEchoedConnectionStrings(e);
        if (traits.openRefused) {
            const std::optional<Error> more = traits.openRefused(e, [&](const char* key) {
                return isConnString ? attributeOf(source, key) : odbcIniValue(source, key);
            });
            if (more) throw Error(e.number(), Why::OpenDetail).wrap(e).wrap(*more).diagnosticOf(e);
        }
        throw;
    }
}

// SQLDriverConnect with a connection string, or SQLConnect with a name.
void OdbcConnection::connect(const std::string& connString, const std::string& name, const std::string& user,
                             const std::string& password) {
    if (!connString.empty()) {
        std::string cs = connString;
        if (!user.empty() || !password.empty()) {
            if (cs.back() != ';') cs += ';';
            // Braces only where needed: some drivers do not unbrace a user ID.
            // A value runs to the next ';', so a '=' in it needs no braces.
            if (!user.empty()) cs += "UID=" + (plainAttribute(user) ? user : braced(user)) + ";";
            if (!password.empty()) cs += "PWD=" + braced(password) + ";";
        }
        // No completed connection string is asked for: a driver manager's
        // trace would show the password in it.
        check(SQLDriverConnect(dbc_.get(), nullptr, sqlText(cs), static_cast<SQLSMALLINT>(cs.size()), nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              dbc_, "Open");
    } else {
        check(SQLConnect(dbc_.get(), sqlText(name), static_cast<SQLSMALLINT>(name.size()),
                         user.empty() ? nullptr : sqlText(user), static_cast<SQLSMALLINT>(user.size()),
                         password.empty() ? nullptr : sqlText(password), static_cast<SQLSMALLINT>(password.size())),
              dbc_, "Open");
    }
    connected_ = true;
}

void OdbcConnection::allocateConnection() {
    if (!env_) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env_.receive())))
            throw Error(err::DatabaseError, Why::NoEnvironment);
        check(SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), env_,
              "Open");
    }
    if (!dbc_) dbc_ = allocate(SQL_HANDLE_DBC, env_, "Open", traits_);
}

// Defaults that keep a server that accepts and never answers from holding
// the run for ever; the data source may set LoginTimeout and
// ConnectionTimeout itself (seconds, 0 for no limit).
void OdbcConnection::setTimeouts(const std::string& source, bool isConnString) {
    auto setting = [&](const char* key, SQLUINTEGER fallback) -> SQLUINTEGER {
        const std::string v = dataSourceSetting(source, isConnString, key);
        char* end = nullptr;
        const unsigned long n = v.empty() ? fallback : std::strtoul(v.c_str(), &end, 10);
        return v.empty() || (end && *end == 0) ? static_cast<SQLUINTEGER>(n) : fallback;
    };
    loginTimeout_ = setting("LoginTimeout", kLoginTimeout);
    check(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout_)), SQL_IS_UINTEGER),
          dbc_, "Open");
    check(SQLSetConnectAttr(
              dbc_.get(), SQL_ATTR_CONNECTION_TIMEOUT,
              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(setting("ConnectionTimeout", kConnectionTimeout))),
              SQL_IS_UINTEGER),
          dbc_, "Open");
}

}  // namespace dbgen::odbc

namespace dbgen {
std::unique_ptr<Connection> createOdbcConnection() { return std::make_unique<odbc::OdbcConnection>(); }
}  // namespace dbgen
