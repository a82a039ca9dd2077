#include "generation/DryRun.h"

#include "db/Error.h"
#include "generation/ScriptReader.h"

#include <cstdint>

namespace dbgen {
namespace {

// Probes like the replacement does; true when the table exists.
bool probe(Connection& c, const std::string& name, std::string* error) {
    try {
        c.Execute("select * from " + name, RowLimit::One);
        return true;
    } catch (const Error& e) {
        if (e.number() != err::TableNotFound && error) *error = e.description();
        return false;
    }
}

std::string withoutLastFive(const std::string& name, bool* ok) {
    std::size_t end = name.size();
    for (int removed = 0; removed < 5; ++removed) {
        if (end == 0) {
            *ok = false;
            return {};
        }
        --end;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    }
    *ok = true;
    return name.substr(0, end);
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

    connection.BeginTrans();
    bool someoneAsked = false;
    try {
        for (DirectiveCheck& d : out.checks) {
            d.exists = probe(connection, d.name, &d.probeError);
            if (!d.exists || someoneAsked) continue;
            d.asked = someoneAsked = true;
            d.wouldDrop.push_back(d.name);
            bool ok = false;
            const std::string base = withoutLastFive(d.name, &ok);
            if (!ok) continue;
            for (std::int16_t counter = 1; counter < INT16_MAX; ++counter) {
                const std::string dim = base + "dim" + std::to_string(counter);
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
