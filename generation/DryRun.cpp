/*
 * Checks a script without running it. The file is read to its end, and each gathered item is
 * counted by kind; each statement is also checked on its own and scanned for the tables it creates
 * and drops. Then, inside a read-only transaction that is rolled back on every path, each
 * directive's table is probed. The first existing table gets the list a Yes would drop, and
 * created tables that already exist are found. Where the database undoes table changes, those
 * drops are tried in a second transaction that is rolled back at once. A lost connection is
 * rethrown from every probe.
 */
#include "generation/DryRun.h"

#include "db/Error.h"
#include "script/LineLexer.h"
#include "generation/ReplaceTable.h"
#include "generation/TableProbe.h"
#include "script/ScriptReader.h"

#include <cstdint>

namespace dbgen {
namespace {

// Passed to probeTable and runUnderSavepoint as the test for a lost connection, and used here to
// rethrow such an error instead of recording it.
bool lost(const Error& e) { return e.number() == err::ConnectionLost; }

// Probes like the replacement does; true when the table exists.
bool probe(Connection& c, const std::string& name, std::optional<Error>* error) {
    // A name the dialect does not take is never sent; the InvalidArgument error lets callers tell
    // it apart from a failed probe.
    if (!isTableName(name, c.Dialect())) {
        if (error) *error = Error(err::InvalidArgument, Why::NotATableName, {name});
        return false;
    }
    try {
        probeTable(c, name, lost);
    } catch (const MarkLost& m) {
        // MarkLost carries the error that lost the connection, and that error is what leaves here.
        throw m.markError;
    } catch (const Error& e) {
        if (lost(e)) throw;  // every later probe would fail the same way
        // A missing table is the ordinary false. Any other failure also gives false, and is
        // recorded in *error when the caller passed one.
        if (e.number() != err::TableNotFound && error) *error = e;
        return false;
    }
    return true;
}

// The tables the script creates that exist now and that nothing before their
// line removes: a directive's Yes (from the directive on), or a drop.
std::vector<ScriptCheck::Existing> createdThatExist(Connection& c, const std::vector<ScriptCheck::Existing>& creates,
                                                    const std::vector<ScriptCheck::Existing>& drops,
                                                    const std::vector<DirectiveCheck>& directives) {
    const auto removedBefore = [&](const ScriptCheck::Existing& create) {
        for (const ScriptCheck::Existing& d : drops)
            if (d.line < create.line && sameTableName(d.table, create.table)) return true;
        for (const DirectiveCheck& d : directives)
            if (d.asked && d.line < create.line)
                for (const std::string& t : d.wouldDrop)
                    if (sameTableName(t, create.table)) return true;
        return false;
    };
    std::vector<ScriptCheck::Existing> out;
    for (const ScriptCheck::Existing& create : creates) {
        if (removedBefore(create)) continue;
        std::optional<Error> error;
        if (probe(c, create.table, &error)) out.push_back(create);
        else if (error && error->number() != err::InvalidArgument) out.push_back({create.line, create.table, error});
    }
    return out;
}

// A Yes's drops, tried as the replacement tries them (each under a
// savepoint, again while a round drops something) in a transaction that is
// rolled back at once: what could not be dropped, and why.
void tryDrops(Connection& c, DirectiveCheck& d) {
    std::vector<std::string> left = d.wouldDrop;
    c.BeginTrans();
    try {
        // Rounds repeat while one of them dropped something, since a table another one refers to
        // may drop once that one is gone. With B referring to A, round one drops B but not A,
        // round two drops A, and cannotDrop ends empty. It is cleared each round, so it holds only
        // the last round's failures.
        for (bool progress = true; progress && !left.empty();) {
            progress = false;
            d.cannotDrop.clear();
            std::vector<std::string> still;
            for (const std::string& table : left) {
                try {
                    runUnderSavepoint(c, "drop table " + table, RowLimit::All, lost);
                    progress = true;
                } catch (const MarkLost& m) {
                    throw m.markError;
                } catch (const Error& e) {
                    if (lost(e)) throw;
                    still.push_back(table);
                    d.cannotDrop.emplace_back(table, e);
                }
            }
            left.swap(still);
        }
    } catch (...) {
        c.RollbackTrans();
        throw;
    }
    // This rolls back on success too: the drops only show what would fail.
    c.RollbackTrans();
    d.dropsTried = true;
}

}  // namespace

ScriptCheck checkScript(const std::string& scriptPath, Connection& connection, const std::string& encoding,
                        ScriptFormat format) {
    // A read-only connection is refused before the file is even opened.
    if (connection.ReadOnly()) throw Error(err::ReadOnlyDatabase, Why::ReadOnly);
    ScriptCheck out;
    ReaderOptions readAs;
    readAs.encoding = encoding;
    ScriptReader file(scriptPath, readAs);
    out.encoding = file.encoding();
    out.encodingFromMark = file.encodingFromMark();
    const SqlDialect dialect = connection.Dialect();
    // The gatherer may hold a statement across lines, so finish hands over the last one after the
    // loop.
    StatementGatherer items(format);
    // The tables the script creates, and those it drops, with their lines.
    std::vector<ScriptCheck::Existing> creates, drops;
    const auto count = [&](const ScriptItem& item) {
        switch (item.kind) {
        case LineKind::Statement: {
            ++out.statements;
            const LineCheck check = checkLine(item.text, dialect, JoinKinds::None);
            if (check.refusal) out.refused.push_back({item.line, check.refusal.error()});
            else if (format == ScriptFormat::Lines && check.continues) out.goOn.push_back(item.line);
            if (std::optional<std::string> table = createdTable(item.text)) creates.push_back({item.line, *table});
            for (std::string& table : droppedTables(item.text)) drops.push_back({item.line, std::move(table)});
            break;
        }
        case LineKind::Comment:
            ++out.comments;
            break;
        case LineKind::Directive:
            ++out.directives;
            out.checks.emplace_back();
            out.checks.back().line = item.line;
            out.checks.back().name = std::string(item.table);
            break;
        }
    };
    ScriptItem item;
    while (!file.atEnd()) {
        const std::string_view line = file.next();
        ++out.lines;
        if (items.take(line, file.lineNumber(), dialect, &item)) count(item);
    }
    if (items.finish(&item)) count(item);

    // Where the database has one, a read-only transaction: nothing a probe runs can change anything.
    connection.BeginReadOnlyTrans();
    bool someoneAsked = false;
    try {
        for (DirectiveCheck& d : out.checks) {
            // Even when notATableName is set, probe still runs and records the reason in
            // probeError.
            d.notATableName = !isTableName(d.name, connection.Dialect());
            d.exists = probe(connection, d.name, &d.probeError);
            // Only the first directive whose table exists is asked about; later ones get only
            // exists and probeError.
            if (!d.exists || someoneAsked) continue;
            d.asked = someoneAsked = true;
            d.wouldDrop.push_back(d.name);
            const std::optional<DimensionTables> dims = DimensionTables::of(d.name);
            // Dimension tables are looked for only when the name yields a prefix and the first
            // numbered name is a valid table name.
            if (!dims || !isTableName(dims->name(1), connection.Dialect())) continue;
            std::optional<Catalog> catalog;
            try {
                catalog = listUnderSavepoint(connection, lost, d.name);
            } catch (const MarkLost& m) {
                throw m.markError;
            }
            forEachDimensionTable(*dims, catalog, [&](const std::string& dim) {
                std::optional<Error> error;
                // A dimension table that is simply missing returns false. One whose probe failed
                // otherwise is still added to wouldDrop, and noted in unprobed.
                if (!probe(connection, dim, &error) && !error) return false;
                if (error) d.unprobed.emplace_back(dim, *error);
                d.wouldDrop.push_back(dim);
                return true;
            });
        }
        // This runs after the directive loop because it reads each check's asked flag and
        // wouldDrop list.
        out.existing = createdThatExist(connection, creates, drops, out.checks);
    } catch (...) {
        connection.RollbackTrans();
        throw;
    }
    connection.RollbackTrans();
    // Where the database undoes table changes, the drops a Yes would make are tried.
    if (connection.RollsBackTableChanges())
        for (DirectiveCheck& d : out.checks)
            if (d.asked) tryDrops(connection, d);
    return out;
}

}  // namespace dbgen
