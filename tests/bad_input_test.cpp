// Bad or odd script input on real SQLite: each case gives its documented
// behaviour or a clear message, and commits nothing it should not.
#include "support/WindowFixture.h"

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testenv::writeFile;

// The fixed seed makes the same 4096 bytes on every run; each byte is the low 8 bits of a 32-bit
// draw.
std::string garbage() {
    std::mt19937 rng(7);
    std::string s(4096, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// One row of the parameter table. Its name also becomes the test's name, through the generator at
// the end of the instantiation.
struct InputCase {
    const char* name;
    std::function<std::string()> path;  // writes the input, returns the command line
    QStringList titles;                 // every prompt, in order
    std::string textHas;                // in the first prompt
    // The row count expected afterwards for each listed table; -1 means the table must not exist.
    std::vector<std::pair<std::string, long>> rows;  // table -> rows afterwards (-1: absent)
};

class BadInput : public WindowTest, public ::testing::WithParamInterface<InputCase> {};

// Each case starts from a reset database holding an empty table named victim. It opens the window
// on the case's command line and answers Ok to up to three prompts. It then compares the prompt
// titles, the first prompt's text and the row counts, and checks that victim still exists and is
// empty.
TEST_P(BadInput, GivesItsDocumentedOutcome) {
    const InputCase& c = GetParam();
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    testenv::exec(b, "create table victim (id integer)");
    makeWindow(QString::fromStdString(c.path()));
    std::initializer_list<Answer> oks{Answer::Ok, Answer::Ok, Answer::Ok};
    run(b, oks);
    prompter.answers.clear();
    EXPECT_EQ(titles(), c.titles) << prompter.dump();
    // Text is checked only when the case names some and at least one prompt appeared.
    if (!c.textHas.empty() && !prompter.seen.empty()) {
        EXPECT_TRUE(prompter.seen[0].text.contains(QString::fromStdString(c.textHas))) << prompter.dump();
    }
    for (const auto& [table, rows] : c.rows) EXPECT_EQ(testenv::rowCount(b, table), rows) << table;
    // victim was created empty, so 0 means it was neither dropped (-1) nor filled.
    EXPECT_EQ(testenv::rowCount(b, "victim"), 0) << "an existing table was touched";
    expectIdle();
}

const QStringList kOk{"Database Successful"};
const QStringList kError{"Error"};
// The title of the first prompt in DirectiveWithSemicolon, which is followed by a success prompt.
const QString kProgram = "Database Generation";

INSTANTIATE_TEST_SUITE_P(
    Script, BadInput,
    ::testing::Values(
        InputCase{"MissingFile", [] { return testenv::dir() + "/absent.sql"; }, {"No File Found"}, "", {}},
        InputCase{"EmptyPath", [] { return std::string(); }, kError, "empty", {}},
        InputCase{"Directory", [] { return testenv::dir(); }, kError, "directory", {}},
        InputCase{"PathWithBlanksAndQuotes",
                  [] {
                      // The directory and file names carry a blank, double quotes and single
                      // quotes, so the command line must reach the file with them as they stand.
                      fs::create_directories(testenv::dir() + "/my scripts");
                      return writeFile("my scripts/the \"star\" 'schema'.sql", "create table t (id integer)\r\n");
                  },
                  kOk, "", {{"t", 0}}},
        InputCase{"BinaryGarbage", [] { return writeFile("garbage.bin", garbage()); }, kError, "Line 1: ", {}},
        InputCase{"NulByteInALine",
                  [] {
                      return writeFile("nul.sql", std::string("create table t (id integer)\r\ninsert into t values "
                                                               "(1)\0 and more\r\n",
                                                               57));
                  },
                  kError, "Line 2: ", {{"t", -1}}},
        // Never stored as it stands: the message names the place and how to convert the file.
        InputCase{"InvalidUtf8",
                  [] { return writeFile("latin1.sql", "create table t (name varchar(20))\r\ninsert into t values "
                                                       "('caf\xE9 cr\xE8me')\r\n"); },
                  kError, "Line 2: insert into t values ('caf\\xE9 cr\\xE8me'): column 27: the byte \\xE9 is not UTF-8 "
                  "text", {{"t", -1}}},
        InputCase{"InvalidUtf8SaysHowToConvert",
                  [] { return writeFile("latin1b.sql", "select 'caf\xE9'\r\n"); },
                  kError, "iconv -f WINDOWS-1252 -t UTF-8 in.sql > out.sql", {}},
        InputCase{"Utf16WithByteOrderMark",
                  [] {
                      // FF FE is the UTF-16 little-endian byte order mark.
                      std::string bytes = "\xFF\xFE";
                      // Each ASCII character is followed by a zero byte, giving UTF-16LE. Success
                      // with t created shows the file and its directive were read as UTF-16.
                      for (char c : std::string("-- $CRW t\r\ncreate table t (id integer)\r\n")) bytes += {c, '\0'};
                      return writeFile("utf16.sql", bytes);
                  },
                  kOk, "", {{"t", 0}}},
        InputCase{"Fifo",
                  [] {
                      // mkfifo fails when the path already exists, so a FIFO left by an earlier
                      // run is removed first.
                      const std::string path = testenv::dir() + "/fifo.sql";
                      ::unlink(path.c_str());
                      ::mkfifo(path.c_str(), 0600);
                      return path;
                  },
                  kError, "it is a FIFO; a script must be a regular file", {}},
        InputCase{"DeviceThatNeverEnds", [] { return std::string("/dev/zero"); }, kError, "a character device", {}},
        InputCase{"TenMegabyteLine",
                  [] {
                      // 10 << 20 is 10,485,760 'x' bytes inside one line, which must still insert
                      // its single row.
                      return writeFile("long.sql", "create table t (note text)\r\ninsert into t values ('" +
                                                        std::string(10 << 20, 'x') + "')\r\n");
                  },
                  kOk, "", {{"t", 1}}},
        InputCase{"EmptyLineIsARefusedStatement",
                  [] { return writeFile("blank.sql", "create table t (id integer)\r\n\r\ncreate table u (id integer)\r\n"); },
                  kError, "Line 2: [HY090] The statement is empty", {{"t", -1}, {"u", -1}}},
        InputCase{"OnlyComments", [] { return writeFile("comments.sql", "-- one\r\n--\r\n-- $crw lower\r\n"); }, kOk,
                  "", {}},
        InputCase{"ZeroLength", [] { return writeFile("empty.sql", ""); }, kOk, "", {}},
        InputCase{"ByteOrderMarkThenDirective",
                  [] {
                      // EF BB BF is the UTF-8 byte order mark, placed before a directive that must
                      // still be recognised.
                      return writeFile("bom.sql", "\xEF\xBB\xBF-- $CRW Sales_fact\r\ncreate table Sales_fact (id "
                                                   "integer)\r\n");
                  },
                  kOk, "", {{"Sales_fact", 0}}},
        InputCase{"CrOnly", [] { return writeFile("cr.sql", "create table a (id integer)\rcreate table b (id integer)\r"); },
                  kOk, "", {{"a", 0}, {"b", 0}}},
        InputCase{"CrLf",
                  [] { return writeFile("crlf.sql", "create table a (id integer)\r\ncreate table b (id integer)"); },
                  kOk, "", {{"a", 0}, {"b", 0}}},
        InputCase{"LfOnly",
                  [] { return writeFile("lf.sql", "-- unix\ncreate table a (id integer)\ncreate table b (id integer)\n"); },
                  kOk, "", {{"a", 0}, {"b", 0}}},
        InputCase{"MixedLineEndsFollowTheFirst",
                  [] {
                      // The first line ends in CR LF, so the bare LF inside the second statement
                      // stays part of it and b is still created.
                      return writeFile("mixed.sql", "create table a (id integer)\r\ncreate table b (\nid integer)\r\n");
                  },
                  kOk, "", {{"a", 0}, {"b", 0}}},
        InputCase{"DirectiveWithSemicolon",
                  [] {
                      // The semicolon and the drop after it stay inside the directive's name.
                      // victim surviving is checked by the test body, while after is still
                      // created.
                      return writeFile("semi.sql",
                                        "-- $CRW victim; drop table victim\r\ncreate table after (id integer)\r\n");
                  },
                  // The name is sent as it stands; the driver refuses two statements in one.
                  {kProgram, "Database Successful"}, "Line 1: -- $CRW victim; drop table victim: ", {{"after", 0}}},
        InputCase{"DirectiveWithQuotes",
                  [] {
                      // Row counts are looked up by the quoted name, blank included.
                      return writeFile("quotes.sql",
                                        "-- $CRW \"Quoted fact\"\r\ncreate table \"Quoted fact\" (id integer)\r\n");
                  },
                  kOk, "", {{"\"Quoted fact\"", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
