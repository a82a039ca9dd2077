#pragma once
// A script's lines as a run takes them: one statement per line (the
// window's format and the default), or statements that end with ';' and may
// span lines, as dumps and kits write them. Directives and comment lines
// between statements are what they are in either format.
#include "db/Dialect.h"
#include "script/LineLexer.h"
#include "script/ScriptReader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dbgen {

enum class ScriptFormat { Lines, Statements };

struct ScriptItem {
    LineKind kind = LineKind::Statement;
    std::string_view text;   // valid until the next take() or finish()
    std::uint64_t line = 0;  // the line it starts at
    std::string_view table;  // a directive's table name
};

class StatementGatherer {
public:
    explicit StatementGatherer(ScriptFormat format) : format_(format) {}

    // The script's next line: true, with *item, where it completes one.
    // Blank lines between statements and psql's \restrict and \unrestrict
    // (which only keep psql from running client commands, and the run runs
    // none) come back as comments.
    bool take(std::string_view line, std::uint64_t number, const SqlDialect& dialect, ScriptItem* item);
    // At the script's end: a last statement without its ';', if any.
    bool finish(ScriptItem* item);

private:
    ScriptFormat format_;
    std::string text_;  // the statement gathered so far
    std::string held_;  // the last one given out
    // What closes the literal or comment the statement so far ends in:
    // until a line holds it, no line can end the statement, and the
    // statement is not read again (a routine's body of thousands of lines).
    std::string openUntil_;
    std::uint64_t start_ = 0;
};

}  // namespace dbgen
