/*
 * Tests the script reader and its helpers: splitting raw bytes into lines, classifying lines as
 * directives, comments or statements, decoding byte-order-marked or named encodings to UTF-8, and
 * reporting open, read and encoding failures with error numbers, lines and columns. Most tests
 * write bytes to a file or wrap them in ScriptBytes, then drain a ScriptReader with atEnd and
 * next, checking lineNumber after each call. The kBufferSizes list is shared by the decoding and
 * error tests, so each case also runs with buffers small enough to split characters and line
 * endings at every offset. The last test joins lines into statements with StatementGatherer under
 * the PostgreSQL dialect.
 */
#include "db/Error.h"
#include "words/Words.h"
#include "db/Databases.h"
#include "script/ScriptReader.h"
#include "script/Statements.h"
#include "script/Text.h"
#include "support/ScriptFile.h"
#include "support/TestEnv.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <optional>
#include <sys/stat.h>
#include <sys/time.h>
#include <fstream>
#include <functional>
#include <unistd.h>

using dbgen::LineKind;

namespace {

using testenv::writeFile;

// Drains a reader over in-memory bytes and checks that lineNumber rises by exactly one on each
// next, so numbering starts at 1 and counts every returned line, empty ones included.
std::vector<std::string> readAll(const std::string& bytes) {
    dbgen::ScriptReader r(dbgen::ScriptBytes{bytes});
    std::vector<std::string> lines;
    std::uint64_t n = 0;
    while (!r.atEnd()) {
        lines.emplace_back(r.next());
        EXPECT_EQ(r.lineNumber(), ++n);
    }
    return lines;
}

// name becomes the test name once its non-alphanumeric characters are replaced; lines are the
// expected results without their terminators.
struct SplitCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// With 1 << 18 byte reads, the x's fill bytes 0 to 262142, the CR lands at 262143, the last byte
// of the first read, and the LF at 262144, the first byte of the next.
const std::string kLong(262143, 'x');  // puts the CR/LF pair across a read boundary

// As the cases show, the first line-ending byte decides the file's style: if it is LF, only LF
// ends lines and a later CR stays; otherwise CR ends a line, an LF right after it belongs to that
// ending, and a bare LF stays. A final terminator adds no empty line, and a leading UTF-8 mark is
// dropped.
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
                             // Test names may hold only letters, digits and underscores, so
                             // "LF-only file" becomes "LF_only_file".
                             for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// table is compared only for directive lines.
struct KindCase {
    std::string line;
    LineKind kind;
    std::string table;
};

// As the cases show, a line is a directive only when it starts with "--" at column 1 and
// characters 4 to 7 are exactly "$CRW" or "$RDW" in upper case; the name is everything from
// character 9 on, untrimmed, and may be empty. Characters are counted, not bytes, so a multi-byte
// character at position 3 still counts as one.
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
    // For comments and statements the case's table field is left empty and not checked.
    if (GetParam().kind == LineKind::Directive) {
        EXPECT_EQ(table, GetParam().table);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, Classify, ::testing::ValuesIn(kKindCases));

// "cr\xC3\xA8me \xE2\x82\xAC" is 10 bytes but 7 characters: the two-byte and three-byte sequences
// each count once, as does the four-byte one in the next line.
TEST(Reader, CountsCharactersNotBytes) {
    EXPECT_EQ(dbgen::countChars(""), 0u);
    EXPECT_EQ(dbgen::countChars("abc"), 3u);
    EXPECT_EQ(dbgen::countChars("cr\xC3\xA8me \xE2\x82\xAC"), 7u);
    EXPECT_EQ(dbgen::countChars("\xF0\x9F\x98\x80"), 1u);
}

// 3 mark bytes, 2 letters and CR LF give 7, so the mark counts toward length even though no line
// contains it.
TEST(Reader, LengthIsTheFileSizeInBytesIncludingTheMark) {
    dbgen::ScriptReader r(writeFile("bom.sql", "\xEF\xBB\xBF" "ab\r\n"));
    EXPECT_EQ(r.length(), 7u);
}

TEST(Reader, LengthOfAFileOverTwoGigabytes) {
    const std::string path = testenv::dir() + "/big.sql";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 3 << 30 is 3221225472, more than a signed 32-bit size can hold, so length must carry the
    // full 64-bit size.
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);  // sparse
    ::close(fd);
    dbgen::ScriptReader r(path);
    EXPECT_EQ(r.length(), 3ull << 30);
    ::unlink(path.c_str());
}

// A missing file, an empty path and a directory each raise a different number.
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
            // The empty path is skipped because every message contains the empty string, so the
            // search would prove nothing.
            if (!c.path.empty()) {
                EXPECT_NE(dbgen::describe(e).find(c.path), std::string::npos) << dbgen::describe(e);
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

// Buffer sizes that put every split of a character, a surrogate pair and a
// CR LF pair across a read boundary somewhere, and the real size.
const std::size_t kBufferSizes[] = {16, 17, 18, 19, 20, 21, 22, 23, 1 << 18};

// One reading's outcome; when construction or a later next throws, error is set and lines keeps
// what was read before it.
struct Read {
    std::vector<std::string> lines;
    double progress = 0;  // characters of the lines, as the run counts them
    std::uint64_t total = 0;  // what the bar counts to
    std::string encoding;
    bool fromMark = false;
    std::optional<dbgen::Error> error;
};

// Opens with an encoding request and buffer size, records the encoding the reader chose and
// whether a mark chose it, then drains the file; errors are caught so callers can compare the
// lines read up to the failure.
Read readWith(const std::string& path, const std::string& encoding, std::size_t bufferSize) {
    Read out;
    try {
        dbgen::ScriptReader r(path, {encoding, bufferSize});
        out.encoding = r.encoding();
        out.fromMark = r.encodingFromMark();
        out.total = r.progressTotal();
        while (!r.atEnd()) {
            out.lines.emplace_back(r.next());
            EXPECT_EQ(r.lineNumber(), out.lines.size());
            out.progress += static_cast<double>(dbgen::countChars(out.lines.back()));
        }
        // The sum of the lines' character counts must never pass progressTotal, or the bar would
        // run past its end.
        EXPECT_LE(out.progress, static_cast<double>(out.total));
    } catch (const dbgen::Error& e) {
        out.error = e;
    }
    return out;
}

// The text in another encoding, through glibc's iconv.
std::string encode(const std::string& utf8, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv: ") + to);
    // Each UTF-8 sequence becomes at most 4 bytes in UTF-16 or UTF-32, so four times the input
    // plus slack is always enough room.
    std::string out(utf8.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t oLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
    iconv_close(cd);
    // oLeft is the unused room, so this keeps only the bytes iconv wrote.
    out.resize(out.size() - oLeft);
    return out;
}

// name is given to iconv and is also the encoding name the reader must report for that mark.
struct Unicode {
    const char* name;  // for iconv
    const char* mark;
    // Needed because the UTF-32 marks contain zero bytes, where a plain C string would stop.
    std::size_t markLength;
};
const Unicode kMarked[] = {{"UTF-8", "\xEF\xBB\xBF", 3},
                           {"UTF-16LE", "\xFF\xFE", 2},
                           {"UTF-16BE", "\xFE\xFF", 2},
                           {"UTF-32LE", "\xFF\xFE\0\0", 4},
                           {"UTF-32BE", "\0\0\xFE\xFF", 4}};

// Scripts as UTF-8 text: each saved with every byte-order mark reads as the
// plain UTF-8 file does, whatever the buffer size.
const std::string kScripts[] = {
    "-- $CRW Enc_fact\r\ncreate table Enc_fact (id integer, city varchar(40))\r\n"
    "insert into Enc_fact values (1, 'Z\xC3\xBCrich')\r\n",
    "a\rb\nc\r\xE2\x82\xAC\r",                              // CR file, a bare LF stays in the line
    "select '\xF0\x9F\x98\x80\xF0\x9F\x98\x80'\nselect 2\n",  // LF file, characters outside the BMP
    "x\r\n\r\n\xE6\x97\xA5\xE6\x9C\xAC\r\n-- \xC3\xA9t\xC3\xA9\r\nlast",  // empty line, no last terminator
    "",                                                    // only the mark
    "\r\n",
    std::string("nul \0 inside\r\n", 14),
};

TEST(Reader, EveryByteOrderMarkReadsAsTheUtf8File) {
    for (const std::string& text : kScripts) {
        const std::string plainPath = writeFile("plain.sql", text);
        // The unmarked UTF-8 reading is the reference each marked copy must match.
        const Read plain = readWith(plainPath, "", 1 << 18);
        ASSERT_FALSE(plain.error) << dbgen::describe(*plain.error);
        EXPECT_EQ(plain.encoding, "UTF-8");
        EXPECT_FALSE(plain.fromMark);
        for (const Unicode& u : kMarked) {
            const std::string bytes = std::string(u.mark, u.markLength) + encode(text, u.name);
            const std::string path = writeFile(std::string(u.name) + ".sql", bytes);
            for (const std::size_t size : kBufferSizes) {
                SCOPED_TRACE(std::string(u.name) + ", buffer " + std::to_string(size) + ", script " +
                             dbgen::printable(text));
                // A mark decides over the encoding asked for.
                const Read r = readWith(path, size % 2 ? "windows-1252" : "", size);
                ASSERT_FALSE(r.error) << dbgen::describe(*r.error);
                EXPECT_EQ(r.lines, plain.lines);
                EXPECT_EQ(r.progress, plain.progress);
                // Where every character is one code unit the bar counts to the same end.
                if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0; })) {
                    EXPECT_EQ(r.total, plain.total);
                }
                // The reported name is the mark's encoding, e.g. "UTF-16LE".
                EXPECT_EQ(r.encoding, u.name);
                EXPECT_TRUE(r.fromMark);
            }
        }
    }
}

TEST(Reader, NamedEncodingsDecodeToUtf8) {
    struct Case {
        const char* encoding;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"windows-1252", "insert into t values ('Z\xFCrich \x80')\r\n-- caf\xE9\r\n",
         {"insert into t values ('Z\xC3\xBCrich \xE2\x82\xAC')", "-- caf\xC3\xA9"}},
        {"latin1", "a\xFF\nb\n", {"a\xC3\xBF", "b"}},
        {"SHIFT_JIS", "select '\x93\xFA\x96\x7B'\r\n", {"select '\xE6\x97\xA5\xE6\x9C\xAC'"}},
        {"UTF-16LE", std::string("a\0\r\0\n\0b\0", 8), {"a", "b"}},
        {"utf8", "caf\xC3\xA9\r\n", {"caf\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        const std::string path = writeFile("named.sql", c.bytes);
        for (const std::size_t size : kBufferSizes) {
            SCOPED_TRACE(std::string(c.encoding) + ", buffer " + std::to_string(size));
            const Read r = readWith(path, c.encoding, size);
            ASSERT_FALSE(r.error) << dbgen::describe(*r.error);
            EXPECT_EQ(r.lines, c.lines);
            // The name comes back as it was asked, so "utf8" stays lowercase and unnormalized.
            EXPECT_EQ(r.encoding, c.encoding);
            EXPECT_FALSE(r.fromMark);
            // total counts code units of the asked encoding: bytes for the byte-based ones,
            // two-byte units for UTF-16LE, whose 8 bytes give 4.
            EXPECT_EQ(r.total, c.bytes.size() / (std::string(c.encoding) == "UTF-16LE" ? 2 : 1));
        }
    }
}

// number is NotTextMarked when a byte-order mark chose the encoding and NotText otherwise; says
// must appear in the cause; line is the 1-based line the error names.
struct NotTextCase {
    const char* name;
    std::string bytes;
    const char* encoding;
    std::vector<std::string> linesBefore;  // read before the error
    std::uint64_t line;
    const char* says;  // in the cause: column and bytes
    std::int32_t number;
};

const NotTextCase kNotText[] = {
    {"windows-1252 read as UTF-8", "create table t (c text)\r\ninsert into t values ('Z\xFCrich')\r\n", "",
     {"create table t (c text)"}, 2, "column 25: the byte \\xFC is not UTF-8 text", dbgen::err::NotText},
    {"in a comment", "select 1\n-- caf\xE9\nselect 2\n", "", {"select 1"}, 2, "column 7: the byte \\xE9",
     dbgen::err::NotText},
    {"overlong form", "\xC0\xAF", "", {}, 1, "column 1: the byte \\xC0", dbgen::err::NotText},
    // Bytes at and after the ends of the small buffers (16 to 23 bytes).
    {"stray continuation bytes", std::string(20, 'a') + "\x80\x80\x80\r\n", "", {}, 1, "column 21: the byte \\x80",
     dbgen::err::NotText},
    {"a continuation byte too many", "ok\r\n" + std::string(10, 'a') + "\xC3\xA9\xA9\xA9 and more\r\n", "", {"ok"}, 2,
     "column 12: the byte \\xA9", dbgen::err::NotText},
    // A character cut by the first buffer's end, and its line ends at the second's.
    {"stray byte after a line ending at a buffer's end", std::string(15, 'a') + "\xC3\xA9" + std::string(14, 'b') +
         "\r\xB0\r\n", "", {std::string(15, 'a') + "\xC3\xA9" + std::string(14, 'b')}, 2,
     "column 1: the byte \\xB0", dbgen::err::NotText},
    {"surrogate", "ab\xED\xA0\x80", "", {}, 1, "column 3: the byte \\xED", dbgen::err::NotText},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "", {}, 1, "column 1: the byte \\xF4", dbgen::err::NotText},
    {"cut before the line end", "\xC3\xA9\xE2\x82\r\nnext\r\n", "", {}, 1, "column 2: the bytes \\xE2\\x82 are",
     dbgen::err::NotText},
    {"cut at the end of the file", "ok\r\nab\xF0\x9F\x98", "", {"ok"}, 2, "column 3: the bytes \\xF0\\x9F\\x98",
     dbgen::err::NotText},
    {"UTF-16 lone low surrogate", std::string("\xFF\xFEo\0k\0\r\0\n\0\x00\xDC", 12), "", {"ok"}, 2,
     "column 1: the bytes \\x00\\xDC are not UTF-16LE text (the file starts with a UTF-16LE byte-order mark)",
     dbgen::err::NotTextMarked},
    {"UTF-16 lone high surrogate", std::string("\xFE\xFF\0a\xD8\x3D\0b", 8), "", {}, 1,
     "column 2: the bytes \\xD8\\x3D are not UTF-16BE text", dbgen::err::NotTextMarked},
    {"UTF-16 odd last byte", std::string("\xFF\xFE" "a\0\r\0b", 7), "", {"a"}, 2,
     "column 1: the file ends inside a UTF-16LE character (\\x62)", dbgen::err::NotTextMarked},
    {"UTF-16 high surrogate at the end", std::string("\xFF\xFE" "a\0\x3D\xD8", 6), "", {}, 1,
     "column 2: the file ends inside a UTF-16LE character (\\x3D\\xD8)", dbgen::err::NotTextMarked},
    {"UTF-32 above U+10FFFF", std::string("\xFF\xFE\0\0" "a\0\0\0\0\0\x11\0", 12), "", {}, 1,
     "column 2: the bytes \\x00\\x00\\x11\\x00", dbgen::err::NotTextMarked},
    {"windows-1252 undefined byte", "select 1\r\nselect '\x81'\r\n", "windows-1252", {"select 1"}, 2,
     "column 9: the byte \\x81 is not windows-1252 text", dbgen::err::NotText},
    {"Shift_JIS cut at the end", "a\x82", "SHIFT_JIS", {}, 1, "column 2: the file ends inside a SHIFT_JIS character",
     dbgen::err::NotText},
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const NotTextCase& c, std::ostream* os) { *os << c.name; }

class NotText : public ::testing::TestWithParam<NotTextCase> {};

TEST_P(NotText, StopsAtTheLineWithItsColumnAndBytes) {
    const NotTextCase& c = GetParam();
    const std::string path = writeFile("bad.sql", c.bytes);
    // Every buffer size must stop at the same line, with the same lines before it and the same
    // column.
    for (const std::size_t size : kBufferSizes) {
        SCOPED_TRACE("buffer " + std::to_string(size));
        const Read r = readWith(path, c.encoding, size);
        EXPECT_EQ(r.lines, c.linesBefore);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->number(), c.number);
        EXPECT_EQ(r.error->line(), c.line);
        EXPECT_NE(dbgen::cause(*r.error).find(c.says), std::string::npos) << dbgen::cause(*r.error);
        const std::string& d = dbgen::describe(*r.error);
        // The description starts with "Line N: ", using the line the error carries.
        EXPECT_EQ(d.rfind("Line " + std::to_string(c.line) + ": ", 0), 0u) << d;
        EXPECT_EQ(dbgen::invalidUtf8(d), std::string::npos) << d;  // the message itself is text
        // The advice depends on the number: an encoding chosen by request suggests converting with
        // iconv, one chosen by a mark suggests saving as UTF-8.
        EXPECT_NE(d.find(c.number == dbgen::err::NotText ? "iconv -f" : "save it again as UTF-8"), std::string::npos)
            << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, NotText, ::testing::ValuesIn(kNotText), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(Reader, Utf8CheckAndTerminalEscapes) {
    struct Case {
        std::string text;
        std::size_t invalidAt;
        std::string printable;
    } cases[] = {
        {"plain ascii and tab\t", std::string::npos, "plain ascii and tab\t"},
        {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\n", std::string::npos, "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
        {"Z\xFCrich", 1, "Z\\xFCrich"},
        {"0123456789abcdef\xFF", 16, "0123456789abcdef\\xFF"},  // after the eight-byte steps
        {"\x1B[2Jgone\r", std::string::npos, "\\x1B[2Jgone\\x0D"},
        {"\xC2\x9B" "31m", std::string::npos, "\\u009B31m"},
        {"\xE2\x82" "x", 0, "\\xE2\\x82x"},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", std::string::npos, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},  // highest code points
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbgen::invalidUtf8(c.text), c.invalidAt) << dbgen::printable(c.text);
        EXPECT_EQ(dbgen::printable(c.text), c.printable);
    }
    // The limit of 4 takes "a", "b", the invalid byte and "c", then marks the cut with "...".
    EXPECT_EQ(dbgen::printableHead("ab\xFF" "cdef", 4), "ab\\xFFc...");
}

// The run reads the script as it was when it was opened, and says so when
// the file changed under it.
TEST(Reader, AFileThatChangesIsReadAsItWasAndTheChangeIsTold) {
    // Checks that the reader keeps returning the file as opened and that checkUnchanged throws
    // once the file differs.
    const std::string path = writeFile("growing.sql", "delete from t\r\n");
    struct Change {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        {"appended", [&] { std::ofstream(path, std::ios::app | std::ios::binary) << " where id = 999\r\n"; }},
        {"same size, new time",
         [&] {
             std::ofstream(path, std::ios::binary) << "delete from u\r\n";
             // Both times are set to a fixed value far from now, so the same-size rewrite differs
             // from the opened file in time alone.
             timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
             ::utimes(path.c_str(), later);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Each change starts from the same 15-byte file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "delete from t\r\n";
        dbgen::ScriptReader r(path);
        // The check passes right after opening, so the later failure can only come from the
        // change.
        r.checkUnchanged();
        c.apply();
        std::vector<std::string> lines;
        while (!r.atEnd()) lines.emplace_back(r.next());
        // Only the append has a known outcome for the lines: the added text must not appear, since
        // reading stops at the length seen when opening.
        if (std::string(c.name) == "appended") {
            EXPECT_EQ(lines, std::vector<std::string>{"delete from t"});
        }
        try {
            r.checkUnchanged();
            ADD_FAILURE() << "no change seen";
        } catch (const dbgen::Error& e) {
            EXPECT_EQ(e.line(), 1u);
            EXPECT_NE(dbgen::cause(e).find("changed while the run was reading it"), std::string::npos) << dbgen::cause(e);
        }
    }
}

TEST(Reader, AFileCutShortNamesTheLineBeingRead) {
    std::string text;
    // Ten lines of "select i\r\n", 10 bytes each, make 100 bytes.
    for (int i = 0; i < 10; ++i) text += "select " + std::to_string(i) + "\r\n";
    const std::string path = writeFile("cut.sql", text);
    dbgen::ScriptReader r(path, {"", 16});
    r.next();
    r.next();
    ::truncate(path.c_str(), 40);
    try {
        while (!r.atEnd()) r.next();
        ADD_FAILURE() << "read to the end";
    } catch (const dbgen::Error& e) {
        EXPECT_EQ(e.number(), dbgen::err::FileRead);
        // The line named is the one being read at the failure, which depends on how far the reader
        // had buffered, so only a lower bound is checked.
        EXPECT_GE(e.line(), 3u);
        EXPECT_NE(dbgen::cause(e).find("became shorter"), std::string::npos) << dbgen::cause(e);
    }
}

TEST(Reader, OnlyRegularFilesAreRead) {
    const std::string fifo = testenv::dir() + "/fifo.sql";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each path is paired with the word the message must use for its kind of file.
    for (const std::pair<std::string, const char*>& c :
         {std::pair<std::string, const char*>{fifo, "a FIFO"}, {"/dev/zero", "a character device"}}) {
        try {
            dbgen::ScriptReader r(c.first);  // no writer: a blocking open or read would hang here
            ADD_FAILURE() << "opened " << c.first;
        } catch (const dbgen::Error& e) {
            EXPECT_EQ(e.number(), dbgen::err::FileAccess);
            EXPECT_NE(dbgen::describe(e).find(c.second), std::string::npos) << dbgen::describe(e);
            EXPECT_NE(dbgen::describe(e).find("regular file"), std::string::npos) << dbgen::describe(e);
        }
    }
    ::unlink(fifo.c_str());
}

TEST(Reader, UnknownEncodingIsRefused) {
    EXPECT_TRUE(dbgen::knownEncoding("windows-1252"));
    EXPECT_TRUE(dbgen::knownEncoding("latin1"));
    EXPECT_FALSE(dbgen::knownEncoding("no-such-encoding"));
    // The empty name is not a known encoding, although the constructor takes "" to mean none was
    // asked for, as the plain readings above do.
    EXPECT_FALSE(dbgen::knownEncoding(""));
    try {
        dbgen::ScriptReader r(writeFile("x.sql", "select 1\r\n"), {"no-such-encoding"});
        ADD_FAILURE();
    } catch (const dbgen::Error& e) {
        EXPECT_EQ(e.number(), dbgen::err::InvalidArgument);
        EXPECT_NE(dbgen::describe(e).find("no-such-encoding"), std::string::npos);
    }
}

// Statements over lines: the line each ends at. A line that cannot close
// what the statement left open is not read again, and one that closes it
// without a ';' still lets a later line end the statement.
struct Gathering {
    // Labels the case in failure messages.
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::uint64_t> ends;  // the line each statement ends at
};

TEST(Statements, EndAtTheLineTheDatabaseEndsThemAt) {
    // 2 header lines, 3000 perform lines, "return 1;" at 3003 and "end;" at 3004 put "$b$;" at
    // 3005 and "select f();" at 3006, the two expected ends.
    std::vector<std::string> body = {"create function f() returns int language plpgsql as $b$", "begin"};
    for (int i = 0; i < 3000; ++i) body.push_back("  perform " + std::to_string(i) + ";");
    body.insert(body.end(), {"  return 1;", "end;", "$b$;", "select f();"});
    const std::vector<Gathering> cases = {
        {"a dollar-quoted body", body, {3005, 3006}},
        {"its closer on a line without ';'", {"select $$a;", "b;", "c$$", "d", ";", "select 2;"}, {5, 6}},
        {"a literal over lines", {"insert into t values ('a;", "b'' ; c", "d');", "select 1;"}, {3, 4}},
        {"a block comment", {"select /* x;", "y; */ 1;", "select 2;"}, {2, 3}},
        {"a quoted name", {"select 1 as \"a;", "b\";", "select 1;"}, {2, 3}},
    };
    // The PostgreSQL dialect is used because the cases rely on its $$ and $tag$ quoting.
    const dbgen::SqlDialect pg = dbgen::postgresqlTraits().dialect;
    for (const Gathering& c : cases) {
        // A fresh gatherer per case, so no quote or comment left open carries over.
        dbgen::StatementGatherer items(dbgen::ScriptFormat::Statements);
        dbgen::ScriptItem item;
        std::vector<std::uint64_t> ends;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            if (items.take(c.lines[i], i + 1, pg, &item) && item.kind == dbgen::LineKind::Statement)
                ends.push_back(i + 1);
        EXPECT_EQ(ends, c.ends) << c.what;
        // After the last line nothing may remain half-gathered for finish to return.
        EXPECT_FALSE(items.finish(&item)) << c.what;
    }
}

}  // namespace
