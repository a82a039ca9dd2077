#include "db/Error.h"
#include "generation/ScriptReader.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <unistd.h>

using dbgen::LineKind;

namespace {

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = testenv::dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<std::string> readAll(const std::string& bytes) {
    dbgen::ScriptReader r(writeFile("script.sql", bytes));
    std::vector<std::string> lines;
    std::uint64_t n = 0;
    while (!r.atEnd()) {
        lines.emplace_back(r.next());
        EXPECT_EQ(r.lineNumber(), ++n);
    }
    return lines;
}

struct SplitCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

const std::string kLong(262143, 'x');  // puts the CR/LF pair across a read boundary

const SplitCase kSplitCases[] = {
    {"CR", "a\rb\r", {"a", "b"}},
    {"CRLF", "a\r\nb\r\n", {"a", "b"}},
    {"bare LF inside a CR file stays in the line", "a\rb\nc\r", {"a", "b\nc"}},
    {"bare LF inside a CRLF file stays in the line", "x\r\ny\nz\r\n", {"x", "y\nz"}},
    {"LF-only file", "-- c\nselect 1\n", {"-- c", "select 1"}},
    {"LF-only file keeps a later CR", "a\nb\rc\n", {"a", "b\rc"}},
    {"last line without terminator", "a\r\nb", {"a", "b"}},
    {"empty lines", "a\r\r\nb\r\n\r\n", {"a", "", "b", ""}},
    {"zero-length file", "", {}},
    {"only a terminator", "\r\n", {""}},
    {"byte-order mark is not part of line 1", "\xEF\xBB\xBFselect 1\r\n", {"select 1"}},
    {"byte-order mark alone", "\xEF\xBB\xBF", {}},
    {"CRLF across a read boundary", kLong + "\r\nb", {kLong, "b"}},
    {"no terminator at all", "select 1", {"select 1"}},
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, ReadsTheExpectedLines) {
    EXPECT_EQ(readAll(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Reader, SplitLines, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

struct KindCase {
    std::string line;
    LineKind kind;
    std::string table;
};

const KindCase kKindCases[] = {
    {"-- $CRW Sales_fact", LineKind::Directive, "Sales_fact"},
    {"-- $RDW Sales_fact", LineKind::Directive, "Sales_fact"},
    {"--x$CRWyName", LineKind::Directive, "Name"},            // characters 3 and 8 are not looked at
    {"--\xC3\xA9$CRW\xE2\x82\xACName", LineKind::Directive, "Name"},  // multi-byte characters 3 and 8
    {"-- $CRW", LineKind::Directive, ""},
    {"-- $CRW ", LineKind::Directive, ""},
    {"-- $CRW  two ", LineKind::Directive, " two "},            // name not trimmed
    {"-- $crw Sales_fact", LineKind::Comment, ""},
    {"--$CRW Sales_fact", LineKind::Comment, ""},              // missing blank
    {"-- $CR", LineKind::Comment, ""},
    {"--", LineKind::Comment, ""},
    {"-- a comment", LineKind::Comment, ""},
    {"", LineKind::Statement, ""},
    {"-", LineKind::Statement, ""},
    {"  -- indented", LineKind::Statement, ""},
    {"create table t (a int)", LineKind::Statement, ""},
};

class Classify : public ::testing::TestWithParam<KindCase> {};

TEST_P(Classify, DecidesKindAndName) {
    std::string_view table;
    EXPECT_EQ(dbgen::classifyLine(GetParam().line, &table), GetParam().kind);
    if (GetParam().kind == LineKind::Directive) {
        EXPECT_EQ(table, GetParam().table);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, Classify, ::testing::ValuesIn(kKindCases));

TEST(Reader, CountsCharactersNotBytes) {
    EXPECT_EQ(dbgen::countChars(""), 0u);
    EXPECT_EQ(dbgen::countChars("abc"), 3u);
    EXPECT_EQ(dbgen::countChars("cr\xC3\xA8me \xE2\x82\xAC"), 7u);
    EXPECT_EQ(dbgen::countChars("\xF0\x9F\x98\x80"), 1u);
}

TEST(Reader, LengthIsTheFileSizeInBytesIncludingTheMark) {
    dbgen::ScriptReader r(writeFile("bom.sql", "\xEF\xBB\xBF" "ab\r\n"));
    EXPECT_EQ(r.length(), 7u);
}

TEST(Reader, LengthOfAFileOverTwoGigabytes) {
    const std::string path = testenv::dir() + "/big.sql";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);  // sparse
    ::close(fd);
    dbgen::ScriptReader r(path);
    EXPECT_EQ(r.length(), 3ull << 30);
    ::unlink(path.c_str());
}

TEST(Reader, OpenFailuresRaiseTheirOwnNumbers) {
    const std::string missing = testenv::dir() + "/no such file.sql";
    struct Case {
        std::string path;
        std::int32_t number;
    } cases[] = {{missing, dbgen::err::FileNotFound}, {"", dbgen::err::BadFileName},
                 {testenv::dir(), dbgen::err::FileAccess}};
    for (const Case& c : cases) {
        try {
            dbgen::ScriptReader r(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const dbgen::Error& e) {
            EXPECT_EQ(e.number(), c.number) << c.path;
            if (!c.path.empty()) {
                EXPECT_NE(e.description().find(c.path), std::string::npos) << e.description();
            }
        }
    }
}

TEST(Reader, UnreadableFileIsPermissionDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = writeFile("secret.sql", "select 1\r\n");
    ::chmod(path.c_str(), 0);
    try {
        dbgen::ScriptReader r(path);
        ADD_FAILURE();
    } catch (const dbgen::Error& e) {
        EXPECT_EQ(e.number(), dbgen::err::PermissionDenied);
    }
}

}  // namespace
