/*
 * Parses the command line into `Options` in one pass and then checks the result against the chosen
 * command. Any usage error prints a message and exits at once with status 2; `--help` and
 * `--version` print and exit 0. The help text is built from the commands table and two fixed
 * texts. A connection string that holds a password only draws a warning.
 */
#include "cli/Options.h"

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "db/ConnectionString.h"
#include "script/ScriptReader.h"
#include "script/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef DBGEN_VERSION
// Without a definition, `--version` prints 0.
#define DBGEN_VERSION "0"
#endif

namespace cli {
namespace {

const char* const kAbout = R"(
Runs a star-schema script against an ODBC data source in one transaction:
every statement line, the table directives (-- $CRW NAME, -- $RDW NAME) with
their replacement rule, and nothing committed unless the whole script ran.

)";

const char* const kOptionsAndStatus = R"(
Options:
  -d, --data-source TEXT   a data source name, or a connection string when
                           TEXT contains '='
  -u, --user USER          user ID
      --password-env VAR   read the password from environment variable VAR
      --password-file FILE read the password from the first line of FILE
                           (without either, a terminal asks for it when -u is
                           given; the password is never an option value)
      --replace ask|yes|no answer to "Table ... already exists. Do you want to
                           replace it?"; default: ask on a terminal, else stop
      --encoding NAME      the encoding of a script without a byte-order mark,
                           any name iconv knows (windows-1252, latin1,
                           shift_jis, ...); default UTF-8. A byte-order mark
                           (UTF-8, UTF-16, UTF-32) decides over it
      --statements         read statements that end with ';' and may span
                           lines, as dumps write them (pg_dump --inserts,
                           mariadb-dump --skip-add-locks); default: one
                           statement per line
      --trial              run: the whole script in its transaction, then
                           rolled back instead of committed (exit 0 when it
                           ran through); refused on a database that commits
                           table changes by itself (MariaDB)
      --progress auto|bar|lines|none
                           progress on stderr: an updating line on a terminal
                           (bar), a line every few seconds for logs (lines)
  -q, --quiet              no progress and no summary
  -h, --help               this text
  -V, --version            the version

Exit status:
  0    the script ran and was committed (with --trial: it ran through
       and was rolled back)
  1    the run failed and was rolled back (or could not start)
  2    wrong usage
  3    stopped at a replacement question (--replace no, or no terminal to
       ask); rolled back
  4    the rollback or clean-up itself failed on a database that commits
       table changes by itself: the database may hold part of the run
  5    the outcome of the commit is unknown: the commit failed or its
       connection was lost, and the database could not tell, or a second
       Ctrl-C (or SIGTERM after 5 s) left
       while it ran; the database commits the whole run or none of it, and
       the message says how to find out which
  130  interrupted (Ctrl-C, SIGTERM, SIGHUP or SIGQUIT); the running
       statement was cancelled and the run rolled back. A database that does
       not answer within 5 s, or a second signal, ends the command at once:
       the server ends the run's session when it notices the lost connection.
       Once the commit is under way it cannot be stopped: the program says so
       and waits for its outcome

Errors name the script line: SCRIPT:LINE: error: MESSAGE (error NUMBER).
)";

// Usage lines come from the table in its order. Names are padded to 14 columns, or by two spaces
// when longer, so descriptions start at column 16: "check" gets 9 spaces.
std::string helpText() {
    std::string text = "Usage:\n";
    for (const Command& c : commands()) text += std::string("  dbgeneration-cli ") + c.usage + "\n";
    text += "  dbgeneration-cli --help | --version\n";
    text += kAbout;
    text += "Commands:\n";
    for (const Command& c : commands()) {
        std::string name = c.name;
        name.resize(std::max<std::size_t>(name.size() + 2, 14), ' ');
        text += "  " + name + c.about + "\n";
    }
    return text + kOptionsAndStatus;
}

// "run, check or data-sources"
std::string commandNames() {
    // One name stands alone, two are joined by " or ", and more are joined by commas with " or "
    // before the last.
    const std::vector<Command>& all = commands();
    std::string names;
    for (std::size_t i = 0; i < all.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + all[i].name;
    return names;
}

}  // namespace

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "dbgeneration-cli: %s\nTry 'dbgeneration-cli --help'.\n", dbgen::printable(message).c_str());
    // Both exit the process, so callers never continue after a usage error.
    std::exit(kUsage);
}

[[noreturn]] void fail(const std::string& message, int code) {
    std::fprintf(stderr, "dbgeneration-cli: error: %s\n", dbgen::printable(message).c_str());
    std::exit(code);
}

bool holdsPassword(const std::string& source) {
    // Only text with '=' is a connection string; a plain data source name never holds a password.
    if (source.find('=') == std::string::npos) return false;
    for (const dbgen::ConnectionAttribute& a : dbgen::connectionAttributes(source))
        if (a.key == "pwd" || a.key == "password") return true;
    return false;
}

Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool hasValue = false;
        // Only long options split at the first '=': "--replace=yes" gives "--replace" with the
        // value "yes", while "-d=x" is not split and is rejected as an unknown option. A flag such
        // as "--trial=1" ignores its value.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasValue = true;
        }
        // Uses the inline value, or else consumes the next argument, whatever it looks like: "-d
        // -u" makes "-u" the source.
        auto take = [&](const char* name) {
            if (hasValue) return value;
            if (i + 1 >= argc) usage(std::string("option ") + name + " needs a value");
            return std::string(argv[++i]);
        };
        // Exits as soon as this argument is reached, and later arguments are not checked.
        if (a == "-h" || a == "--help") {
            std::fputs(helpText().c_str(), stdout);
            std::exit(0);
        } else if (a == "-V" || a == "--version") {
            std::printf("dbgeneration-cli %s\n", DBGEN_VERSION);
            std::exit(0);
        } else if (a == "-d" || a == "--data-source") {
            o.source = take("--data-source");
        } else if (a == "-u" || a == "--user") {
            o.user = take("--user");
        } else if (a == "--password-env") {
            o.passwordEnv = take("--password-env");
        } else if (a == "--password-file") {
            o.passwordFile = take("--password-file");
        } else if (a == "--password" || a == "-p") {
            // Refused even when a value follows.
            usage("a password is never taken as an option value (it would show in the process list); use "
                  "--password-env VAR or --password-file FILE");
        } else if (a == "--replace") {
            const std::string v = take("--replace");
            if (v == "ask") o.replace = Replace::Ask;
            else if (v == "yes") o.replace = Replace::Yes;
            else if (v == "no") o.replace = Replace::No;
            else usage("--replace takes ask, yes or no");
        } else if (a == "--encoding") {
            o.encoding = take("--encoding");
            // The name is validated against the encodings iconv knows.
            if (!dbgen::knownEncoding(o.encoding))
                usage("unknown encoding '" + o.encoding + "' for --encoding (iconv -l lists the names)");
        } else if (a == "--trial") {
            o.trial = true;
        } else if (a == "--statements") {
            o.statements = true;
        } else if (a == "--progress") {
            o.progress = take("--progress");
            if (o.progress != "auto" && o.progress != "bar" && o.progress != "lines" && o.progress != "none")
                usage("--progress takes auto, bar, lines or none");
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "--") {
            // Every argument after "--" is positional, even one that starts with '-'.
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            usage("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) usage("no command given (" + commandNames() + ")");
    // The first positional argument names the command.
    o.command = findCommand(positional[0]);
    if (!o.command) usage("unknown command " + positional[0]);
    const std::string name = o.command->name;
    // For such a command the options were parsed but are ignored; only extra positional arguments
    // are refused.
    if (o.command->takes == Takes::Nothing) {
        if (positional.size() > 1) usage(name + " takes no arguments");
        return o;
    }
    // Exactly one SCRIPT after the command name.
    if (positional.size() != 2) usage(name + " takes one SCRIPT");
    if (o.trial && name != "run") usage("--trial is an option of run");
    o.script = positional[1];
    if (o.source.empty()) usage(name + " needs -d DATA_SOURCE");
    if (!o.passwordEnv.empty() && !o.passwordFile.empty()) usage("give --password-env or --password-file, not both");
    // Only a warning: parsing finishes and the options are returned.
    if (holdsPassword(o.source))
        std::fprintf(stderr, "dbgeneration-cli: warning: the data source text holds a password (PWD=), which every "
                             "user of this machine can see in the process list; use --password-env VAR or "
                             "--password-file FILE instead\n");
    return o;
}

}  // namespace cli
