// The one reading of connection strings and odbc.ini: braces, repeated keys,
// and keys of the program's own that must never be read out of another value.
#include "db/ConnectionString.h"
#include "db/OdbcIni.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

struct ValueCase {
    const char* cs;
    const char* key;
    const char* value;
};

// Keys match whatever their case or surrounding blanks, while values keep their own blanks. A
// braced value ends at its first lone '}', so "PWD={a}}b}" reads as "a}b". When a key repeats, the
// last one counts. An open brace that is never closed swallows the rest of the string, so a UID
// inside it is not found.
TEST(ConnectionString, ValuesWithBracesRepeatsAndBlanks) {
    const ValueCase cases[] = {
        {"DSN=one;UID=u", "dsn", "one"},
        {" dsn =one", "DSN", "one"},               // keys without case or blanks
        {"DSN=one;DSN=two", "DSN", "two"},          // the last counts
        {"PWD={a;b=c}", "PWD", "a;b=c"},
        {"PWD={a}}b};UID=u", "PWD", "a}b"},         // "}}" is one '}'
        {"PWD={a}}};UID=u", "UID", "u"},
        {"PWD={x} junk;UID=u", "PWD", "x"},         // after the brace, up to ';', nothing
        {"PWD={x;UID=inside", "UID", ""},           // an open brace runs to the end
        {"PWD={a;UID=inside};UID=out", "UID", "out"},
        {"junk;UID=u", "UID", "u"},                 // a part without '='
        {"UID= u ", "UID", " u "},
        {"DSN=one", "UID", ""},
        {"", "DSN", ""},
    };
    // The message prints the string and the key, because several cases share one key.
    for (const ValueCase& c : cases) EXPECT_EQ(dbgen::attributeOf(c.cs, c.key), c.value) << c.cs << " " << c.key;
}

// Every part naming the key is dropped, in any case or spacing. Each kept part is ended with ';',
// and empty parts go, so "junk;;DSN=a" comes back as "junk;DSN=a;". A key written inside a braced
// value is not a part of its own and stays.
TEST(ConnectionString, WithoutAKeyKeepsEveryOtherPartAsWritten) {
    const ValueCase cases[] = {
        {"DSN=a;Protocol=1;UID=u", "protocol", "DSN=a;UID=u;"},
        {"Protocol=1;DSN=a;protocol = 2;", "Protocol", "DSN=a;"},
        {"DSN=a;PWD={x;Protocol=1};Protocol=2", "Protocol", "DSN=a;PWD={x;Protocol=1};"},
        {"junk;;DSN=a", "Protocol", "junk;DSN=a;"},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(dbgen::withoutAttribute(c.cs, c.key), c.value) << c.cs;
}

// The answer is true only when DSN, FILEDSN or Driver has a non-blank value and no such key given
// is empty. "DSN=a;DRIVER=" fails on the empty Driver, and "PWD={DSN=a}" holds DSN only inside a
// braced value.
TEST(ConnectionString, NamesASourceOrDriverOnlyWhenNoneIsEmpty) {
    const std::pair<const char*, bool> cases[] = {
        {"DSN=a", true},           {"Driver={x y};Database=f", true}, {"FILEDSN=f", true},
        {"Database=f", false},     {"DSN=", false},                   {"DSN= ;Driver=x", false},
        {"DSN={};Driver=x", false}, {"DSN=a;DRIVER=", false},         {"PWD={DSN=a}", false},
    };
    for (const auto& [cs, names] : cases) EXPECT_EQ(dbgen::namesSourceOrDriver(cs), names) << cs;
}

// braced followed by attributeOf must give back each value unchanged, even one holding ';', braces
// or edge blanks.
TEST(ConnectionString, BracedValuesReadBackAsGiven) {
    for (const std::string v : {"plain", "a;b", "}{", "x}}y", " blank "})
        EXPECT_EQ(dbgen::attributeOf("PWD=" + dbgen::braced(v) + ";UID=u", "PWD"), v) << v;
    EXPECT_TRUE(dbgen::plainAttribute("user"));
    // plainAttribute refuses any value with ';', a brace, or a leading or trailing blank, the
    // values the loop above needs braces for.
    for (const char* v : {"a;b", "{a", "a}", " a", "a "}) EXPECT_FALSE(dbgen::plainAttribute(v)) << v;
}

// A password may hold text that looks like a key of the program's own.
TEST(DataSourceSetting, ReadsNoKeyOutOfABracedValue) {
    // With true, the first argument is read as the connection string itself.
    const ValueCase cases[] = {
        {"DSN=a;PWD={x;LoginTimeout=0;y}", "LoginTimeout", ""},
        {"DSN=a;PWD={x;AllowLoadExtension=1;}", "AllowLoadExtension", ""},
        {"DSN=a;PWD={x;LoginTimeout=0;y};LoginTimeout= 7 ", "LoginTimeout", "7"},
        {"DSN=a;AllowLoadExtension={ 1 }", "AllowLoadExtension", "1"},
        {"DSN=a;AllowLocalInfile=YES", "AllowLocalInfile", "yes"},
    };
    // A key inside PWD's braces is not found, but a later unbraced one is. The value comes back
    // trimmed, unbraced and in lower case, so " 7 " gives "7" and "YES" gives "yes".
    for (const ValueCase& c : cases) EXPECT_EQ(dbgen::dataSourceSetting(c.cs, true, c.key), c.value) << c.cs;
}

// With false, the first argument is a data source name looked up in odbc.ini. The test source sets
// Timeout to 2000 and no LoginTimeout, and an unknown source gives an empty value.
TEST(DataSourceSetting, ReadsANamedDataSourceFromOdbcIni) {
    EXPECT_EQ(dbgen::dataSourceSetting(testenv::kSqliteDsn, false, "Timeout"), "2000");
    EXPECT_EQ(dbgen::dataSourceSetting(testenv::kSqliteDsn, false, "LoginTimeout"), "");
    EXPECT_EQ(dbgen::odbcIniValue("no_such_dsn", "Driver"), "");
    // configuredDriver turns the registered name "SQLite3" into DBGEN_SQLITE_DRIVER. It does so
    // when the name is given directly and when it is reached through the data source.
    EXPECT_EQ(dbgen::configuredDriver("", testenv::kSqliteDsn), DBGEN_SQLITE_DRIVER);
    EXPECT_EQ(dbgen::configuredDriver("SQLite3", ""), DBGEN_SQLITE_DRIVER);
    // A driver given explicitly wins over the one the data source names, and a name it does not
    // know passes through unchanged.
    EXPECT_EQ(dbgen::configuredDriver("/some/lib.so", testenv::kSqliteDsn), "/some/lib.so");
    EXPECT_EQ(dbgen::configuredDriver("Unknown Driver", ""), "Unknown Driver");
}

}  // namespace
