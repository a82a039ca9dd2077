#include "script/Statements.h"

#include "script/Words.h"

namespace dbgen {
namespace {

bool blank(std::string_view line) {
    for (const char c : line)
        if (!asciiSpace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool StatementGatherer::take(std::string_view line, std::uint64_t number, const SqlDialect& dialect,
                             ScriptItem* item) {
    *item = ScriptItem{};
    item->line = number;
    if (format_ == ScriptFormat::Lines) {
        item->kind = classifyLine(line, &item->table);
        item->text = line;
        return true;
    }
    if (text_.empty()) {
        item->text = line;
        item->kind = classifyLine(line, &item->table);
        if (item->kind != LineKind::Statement) return true;
        if (blank(line)) {
            item->kind = LineKind::Comment;
            return true;
        }
        // A client's own command stands on its line: the lexer refuses it,
        // or it is passed over.
        if (const std::string command = clientCommand(line); !command.empty()) {
            if (command == "\\restrict" || command == "\\unrestrict") item->kind = LineKind::Comment;
            return true;
        }
        start_ = number;
        text_.assign(line);
    } else {
        text_.append("\n").append(line);
    }
    if (!openUntil_.empty()) {
        if (line.find(openUntil_) == std::string_view::npos) return false;
        openUntil_.clear();
    }
    // Only a line with a ';' on it can end a statement.
    if (line.find(';') == std::string_view::npos) return false;
    LineCheck check = checkLine(text_, dialect, JoinKinds::None);
    if (!check.terminated) {
        openUntil_ = std::move(check.openUntil);
        return false;
    }
    // What follows the ';' is comments: the statement is sent without them
    // (SQLite's driver takes a trailing comment for a second statement).
    text_.resize(check.statementEnd);
    return finish(item);
}

bool StatementGatherer::finish(ScriptItem* item) {
    if (text_.empty()) return false;
    *item = ScriptItem{};
    item->line = start_;
    item->text = held_.assign(std::move(text_));
    text_.clear();
    openUntil_.clear();
    return true;
}

}  // namespace dbgen
