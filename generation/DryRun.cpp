#include "generation/DryRun.h"

#include "db/Error.h"
#include "generation/DimensionTables.h"
#include "generation/ScriptReader.h"

#include <cstdint>

namespace dbgen {
namespace {

// Probes like the replacement does; true when the table exists.
bool probe(Connection& c, const std::string& name, std::string* error) {
    try {
        c.Execute(probeStatement(name), RowLimit::One);
        return true;
    } catch (const Error& e) {
        if (e.number() != err::TableNotFound && error) *error = e.description();
        return false;
    }
}

}  // namespace

ScriptCheck checkScript(const std::string& scriptPath, Connection& connection) {
    ScriptCheck out;
    ScriptReader file(scriptPath);
    while (!file.atEnd()) {
        const std::string_view line = file.next();
        ++out.lines;
        std::string_view table;
        switch (classifyLine(line, &table)) {
        case LineKind::Statement:
            ++out.statements;
            break;
        case LineKind::Comment:
            ++out.comments;
            break;
        case LineKind::Directive:
            ++out.directives;
            out.checks.push_back({file.lineNumber(), std::string(table), false, false, {}, {}});
            break;
        }
    }

    // Where the database has one, a read-only transaction: nothing a probe runs can change anything.
    connection.BeginReadOnlyTrans();
    bool someoneAsked = false;
    try {
        for (DirectiveCheck& d : out.checks) {
            d.exists = probe(connection, d.name, &d.probeError);
            if (!d.exists || someoneAsked) continue;
            d.asked = someoneAsked = true;
            d.wouldDrop.push_back(d.name);
            const std::optional<std::string> prefix = dimensionTablePrefix(d.name);
            if (!prefix) continue;
            for (std::int16_t counter = 1; counter < INT16_MAX; ++counter) {
                const std::string dim = *prefix + std::to_string(counter);
                if (!probe(connection, dim, nullptr)) break;
                d.wouldDrop.push_back(dim);
            }
        }
    } catch (...) {
        connection.RollbackTrans();
        throw;
    }
    connection.RollbackTrans();
    return out;
}

}  // namespace dbgen
