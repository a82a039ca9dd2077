/*
 * Implements the dry-run check: it opens the data source, lets `checkScript` read the script and
 * probe the database, closes the connection, and then prints three reports on stdout. The reports
 * are the line counts with the encoding, the lines where a run would fail, and what each table
 * directive would find and drop. The status is `kFailed` when either of the last two reports found
 * something, else `kCommitted`, and both pass through `finishOutput`. A `dbgen::Error` raised
 * while opening or checking goes to stderr instead, placed at its script line when it has one.
 */
#include "cli/Commands.h"

#include "cli/CliFrontEnd.h"
#include "cli/ExitStatus.h"
#include "cli/Password.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "generation/DryRun.h"
#include "generation/Generation.h"
#include "words/Words.h"
#include "script/Text.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace cli {

namespace {

// The script's lines by kind and the encoding it was read in.
void printCounts(const Options& o, const dbgen::ScriptCheck& c, const std::string& script) {
    // One line, as SCRIPT: counts of lines, statements, comments and table directives, each worded
    // by `count`.
    std::printf("%s: %s: %s, %s, %s\n", script.c_str(), count(c.lines, "line").c_str(),
                count(c.statements, "statement").c_str(), count(c.comments, "comment").c_str(),
                count(c.directives, "table directive").c_str());
    // A byte-order mark decides the encoding, so an `--encoding` given as well is reported as not
    // used: a mark with `--encoding latin1` prints "ENC (byte-order mark; --encoding latin1 not
    // used)". A name that came from the option gets "(--encoding)". A name with neither note
    // stands alone.
    std::string encoding = c.encoding;
    if (c.encodingFromMark)
        encoding += " (byte-order mark" + (o.encoding.empty() ? std::string() : "; --encoding " + o.encoding + " not used") + ")";
    else if (!o.encoding.empty())
        encoding += " (--encoding)";
    std::printf("%s: encoding: %s\n", script.c_str(), dbgen::printable(encoding).c_str());
}

// The lines a run would fail at; true when there is one.
bool printFailures(const dbgen::ScriptCheck& c, const std::string& script) {
    // Each refused line is printed with its cause in the SCRIPT:LINE: error: form.
    for (const auto& r : c.refused)
        std::printf("%s:%llu: error: %s\n", script.c_str(), static_cast<unsigned long long>(r.line),
                    dbgen::printable(dbgen::cause(r.why)).c_str());
    // Lines where a statement seems to continue; the `--statements` hint follows them only once,
    // however many there are.
    for (const std::uint64_t line : c.goOn)
        std::printf("%s:%llu: error: the statement seems to go on on the next line, and a script has one "
                    "statement per line\n",
                    script.c_str(), static_cast<unsigned long long>(line));
    if (!c.goOn.empty()) std::fputs(kStatementsHint, stdout);
    // Tables that already exist at a create. A probe error means existence could not be told,
    // which is reported apart from a table known to exist.
    for (const dbgen::ScriptCheck::Existing& e : c.existing)
        if (e.probeError)
            std::printf("%s:%llu: error: whether table %s exists could not be told, so the run may fail here: %s\n",
                        script.c_str(), static_cast<unsigned long long>(e.line), dbgen::printable(e.table).c_str(),
                        dbgen::printable(dbgen::describe(*e.probeError)).c_str());
        else
            std::printf("%s:%llu: error: table %s exists, and neither a table directive nor a drop before this line "
                        "removes it, so the run would fail here; a directive (-- $CRW NAME_fact) before the first "
                        "create table of the star lets a Yes replace the star\n",
                        script.c_str(), static_cast<unsigned long long>(e.line), dbgen::printable(e.table).c_str());
    // Any entry in any of the three lists makes the check fail.
    return !c.refused.empty() || !c.goOn.empty() || !c.existing.empty();
}

// Each directive: what a replacement would find and drop; true when one names no table.
bool printDirectives(const dbgen::ScriptCheck& c, const std::string& script) {
    bool errors = false;
    // Each directive prints "SCRIPT:LINE: table NAME: " and then the first of the following cases
    // that applies.
    for (const dbgen::DirectiveCheck& d : c.checks) {
        std::printf("%s:%llu: table %s: ", script.c_str(), static_cast<unsigned long long>(d.line),
                    dbgen::printable(d.name).c_str());
        // A probe without an answer predicts nothing: check does not pass.
        errors = errors || d.notATableName || d.probeError;
        // A name that is not a table name takes its message from the probe error.
        if (d.notATableName) {
            std::printf("error: %s\n", dbgen::printable(dbgen::describe(*d.probeError)).c_str());
        } else if (d.probeError) {
            std::printf("the probe failed: %s\n", dbgen::printable(dbgen::describe(*d.probeError)).c_str());
        } else if (!d.exists) {
            std::printf("does not exist\n");
        } else if (!d.asked) {
            std::printf("exists; kept (an earlier Yes in the run covers it)\n");
        } else {
            // The tables a Yes would drop, on one line, then a warning for each table whose
            // existence could not be probed and each one a drop could not remove; these warnings
            // leave `errors` unchanged.
            std::printf("exists; a Yes drops");
            for (const std::string& t : d.wouldDrop) std::printf(" %s", dbgen::printable(t).c_str());
            std::printf("\n");
            for (const auto& [table, why] : d.unprobed)
                std::printf("%s:%llu: warning: whether %s exists could not be told, so a Yes tries to drop it: %s\n",
                            script.c_str(), static_cast<unsigned long long>(d.line), dbgen::printable(table).c_str(),
                            dbgen::printable(dbgen::describe(why)).c_str());
            for (const auto& [table, why] : d.cannotDrop)
                std::printf("%s:%llu: warning: a Yes could not drop %s: %s\n", script.c_str(),
                            static_cast<unsigned long long>(d.line), dbgen::printable(table).c_str(),
                            dbgen::printable(dbgen::describe(why)).c_str());
        }
    }
    // True only for a bad name or a failed probe.
    return errors;
}

}  // namespace

int checkCommand(const Options& o) {
    // The password is read first, since it may prompt at the terminal; only after that may a
    // signal end the dry run at once.
    const std::string secret = password(o);
    g_exitOnSignal = 1;  // a dry run changes nothing: a signal may end it at once
    // A signal that arrived before the flag was set ends the command here with 130.
    if (g_signals > 0) ::_exit(kInterrupted);
    // Source, user and password are trimmed of blanks before they are passed to Open.
    auto connection = dbgen::createOdbcConnection();
    try {
        connection->Open(dbgen::trimmedBlanks(o.source), dbgen::trimmedBlanks(o.user), dbgen::trimmedBlanks(secret));
        const dbgen::ScriptCheck c = dbgen::checkScript(o.script, *connection, o.encoding,
                                                       o.statements ? dbgen::ScriptFormat::Statements
                                                                    : dbgen::ScriptFormat::Lines);
        // Asked while the connection is still open; the note it decides is printed last.
        const bool keepsTableChanges = !connection->RollsBackTableChanges();
        connection->Close();
        const std::string script = dbgen::printable(o.script);
        printCounts(o, c, script);
        const bool failures = printFailures(c, script);
        const bool badNames = printDirectives(c, script);
        if (keepsTableChanges) std::printf("%s: note: %s\n", script.c_str(), dbgen::kNoUndoNote);
        // `finishOutput` decides the final status, since output that did not reach its reader
        // counts as a failure.
        return finishOutput(failures || badNames ? kFailed : kCommitted);
    } catch (const dbgen::Error& e) {
        // An error tied to a script line uses the SCRIPT:LINE form and `scriptCause`, which adds
        // the encoding advice for bytes that are not text.
        if (e.line() > 0) {
            std::fprintf(stderr, "%s:%llu: error: %s (error %d)\n", dbgen::printable(o.script).c_str(),
                         static_cast<unsigned long long>(e.line()), dbgen::printable(scriptCause(e)).c_str(),
                         static_cast<int>(e.number()));
            return kFailed;
        }
        // An error without a line gets the program prefix, followed by the data-source hint when
        // it is IM002.
        std::fputs(("dbgeneration-cli: error: " + dbgen::printable(dbgen::describe(e)) + " (error " +
                    std::to_string(e.number()) + ")\n" + dataSourceHint(e)).c_str(),
                   stderr);
        return kFailed;
    }
}

}  // namespace cli
