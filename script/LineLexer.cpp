#include "script/LineLexer.h"

#include "script/Words.h"

#include <array>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace dbgen {
namespace {

bool oneOf(const std::string& w, std::initializer_list<const char*> words) {
    for (const char* x : words)
        if (w == x) return true;
    return false;
}

// One statement of a line, as far as the checks need it.
struct Statement {
    explicit Statement(const SqlDialect& d)
        : unreadRowsChecked(d.unreadRowStatements), localFilesRefused(d.refuseLocalFiles),
          lockTablesCommit(d.lockTablesCommit) {}
    std::array<std::string, 4> head;  // first words, lower case
    int words = 0;
    bool returning = false, stdio = false, concurrently = false, autocommit = false;
    bool sessionFacts = false;  // asks what differs between one call and another
    int bodyDepth = 0;      // inside a create ... begin ... end body
    bool bodyOpen = false;  // such a body has started
    int routine = 0;        // what a create makes: 0 not known yet, 1 a trigger or routine, -1 anything else
    bool any = false;       // holds a token at all

    void word(std::string w) {
        any = true;
        if (words < static_cast<int>(head.size())) head[words] = w;
        ++words;
        // Most words of a line are none of those below: a value, a column.
        if (words > 1 && w.size() >= 4 && std::string_view("rscafl").find(w[0]) == std::string_view::npos &&
            !inCreate())
            return;
        if (w == "returning") returning = true;
        else if (w == "stdin" || w == "stdout") stdio = true;
        else if (w == "concurrently") concurrently = true;
        else if (w == "autocommit") autocommit = true;
        // One call has one statement time and one query text; a statement of
        // the program's own between lines would reset the row counts.
        else if (oneOf(w, {"statement_timestamp", "current_query", "row_count", "found_rows"})) sessionFacts = true;
        else if (w == "read") readsRows = true;
        else if (w == "local") localFile = true;
        // A body of statements (a trigger, a routine): its ';' do not end the
        // line's statement. Only those have one: "begin" elsewhere is a name.
        if (inCreate() && words > 1 && routine == 0) {
            if (oneOf(w, {"trigger", "procedure", "function", "event", "package"})) routine = 1;
            else if (oneOf(w, {"table", "index", "view", "sequence", "database", "schema", "user", "role",
                               "server", "type", "domain", "extension", "tablespace", "synonym"}))
                routine = -1;
        }
        if (inCreate() && words > 1 && routine == 1) {
            if (w == "begin" || (bodyDepth > 0 && w == "case")) {
                ++bodyDepth;
                bodyOpen = true;
            } else if (w == "end" && bodyDepth > 0) {
                pendingEnd = true;
                return;
            }
        }
        if (pendingEnd) resolveEnd(w);
    }
    // "end if", "end loop" ... close blocks that were never counted.
    void resolveEnd(const std::string& next) {
        pendingEnd = false;
        if (!oneOf(next, {"if", "loop", "while", "repeat", "for"})) --bodyDepth;
    }
    void finish() {
        if (pendingEnd) resolveEnd("");
    }
    bool inBody() const { return bodyDepth > 0 || pendingEnd; }
    bool inCreate() const { return head[0].size() == 6 && head[0] == "create"; }
    const std::string& w(int i) const { return head[i]; }

    // Why the run must not send it, if it must not.
    Refusal refusal() const {
        const std::string& a = w(0);
        const std::string& b = w(1);
        const bool transactionControl =
            oneOf(a, {"commit", "end", "abort", "begin", "xa"}) ||
            (a == "rollback" && !(b == "to" || (oneOf(b, {"work", "transaction"}) && w(2) == "to"))) ||
            (oneOf(a, {"start", "prepare"}) && b == "transaction") || (a == "set" && autocommit);
        if (transactionControl) return {Why::TransactionStatement, a, b};
        if (lockTablesCommit && oneOf(a, {"lock", "unlock"}) && oneOf(b, {"table", "tables"}))
            return {Why::LockTables, a, b};
        if (unreadRows(a, b)) return {Why::UnreadRowsStatement, a, b};
        if (localFilesRefused && a == "load" && localFile) return {Why::LocalFile, {}, {}};
        if (a == "copy" && stdio) return {Why::CopyStream, {}, {}};
        return {};
    }

    bool unreadRowsChecked;
    bool unreadRows(const std::string& a, const std::string& b) const {
        if (!unreadRowsChecked) return false;
        if (oneOf(a, {"values", "optimize", "repair", "help"})) return true;
        if (a == "handler") return readsRows;
        if (a == "xa") return b == "recover";
        return (a == "cache" && b == "index") || (a == "load" && b == "index");
    }
    bool readsRows = false;  // a handler statement that reads
    bool localFile = false;
    bool localFilesRefused;
    bool lockTablesCommit;

    bool allowed(JoinKinds kinds) const {
        if (kinds == JoinKinds::None || !any || returning || concurrently || bodyOpen || sessionFacts) return false;
        const std::string& a = w(0);
        if (oneOf(a, {"insert", "update", "delete"})) return true;
        if (kinds != JoinKinds::DataAndSchemaChanges) return false;
        auto object = [](const std::string& x) { return oneOf(x, {"table", "index", "view", "sequence"}); };
        if (a == "create") {
            int i = 1;
            if (w(i) == "or" && w(i + 1) == "replace") i += 2;
            while (i < static_cast<int>(head.size()) &&
                   oneOf(w(i), {"unique", "temp", "temporary", "unlogged", "global", "local"}))
                ++i;
            return i < static_cast<int>(head.size()) && object(w(i));
        }
        if (a == "alter" || a == "drop") return object(w(1));
        if (a == "comment") return w(1) == "on";
        return oneOf(a, {"grant", "revoke"});
    }

private:
    bool pendingEnd = false;
};

}  // namespace

// One reading of the line; heads gets each statement's first word.
class LineReading {
public:
    LineReading(std::string_view s, const SqlDialect& d, JoinKinds kinds, std::vector<std::string>* heads,
                std::vector<std::string_view>* texts = nullptr)
        : s_(s), n_(s.size()), d_(d), kinds_(kinds), heads_(heads), texts_(texts), st_(d) {}

    LineCheck read() {
        // A driver cuts a call at a NUL; a line end inside a line ends comments
        // where the script's own line does not.
        for (const char c : s_)
            if (c == '\0' || c == '\r' || c == '\n') {
                plain_ = false;
                break;
            }
        backslashes_ = std::memchr(s_.data(), '\\', n_) != nullptr;
        while (i_ < n_) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            const bool eString = previousWasE_;
            previousWasE_ = false;
            if (c == '\0' || c == '\r' || c == '\n') {
                plain_ = false;
                ++i_;
            } else if (asciiSpace(c)) {
                ++i_;
            } else if (asciiDigit(c)) {
                // A number, a token of its own; its digits start no word.
                last_ = 0;
                st_.any = true;
                while (i_ < n_ && (asciiDigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
            } else if (comment(c)) {
            } else if (c == '\'' || c == '"' || (c == '`' && d_.backtickNames) || (c == '[' && d_.bracketNames)) {
                last_ = 0;
                quoted(c, eString);
            } else if (c == '$') {
                last_ = 0;
                if (!dollar()) break;
            } else if (c == ';') {
                last_ = 0;
                semicolon();
            } else if (wordStart(c)) {
                last_ = 0;
                word();
            } else {
                last_ = static_cast<char>(c);
                if (c == '?' || c == '{' || c == '}' || c == '#' || c == '`' || c == '[' || c == ']' || c == '\\')
                    plain_ = false;
                if (c == '(') ++parentheses_;
                if (c == ')' && parentheses_ > 0) --parentheses_;
                st_.any = true;
                ++i_;
            }
        }
        if (codeComments_ > 0) {
            complete_ = false;
            if (closer_.empty()) closer_ = "*/";
        }
        if (texts_ && st_.any) texts_->push_back(s_.substr(lastEnd_));
        endStatement();
        out_.refusal = std::move(firstRefusal_);
        out_.rowChangesOnly = rowStatements_ && anyStatement_;
        // One statement and its terminator ("insert ...;", as dumps write them)
        // is joined like the statement alone: it is sent without the ';'.
        const bool one = statements_ == 1 ? st_.allowed(kinds_) : statements_ == 2 && !st_.any && firstAllowed_;
        out_.joinable = !out_.refusal && complete_ && plain_ && one;
        out_.terminated = complete_ && statements_ > 1 && !st_.any;
        out_.statementEnd = lastEnd_;
        out_.continues = !complete_ || parentheses_ > 0 || last_ == ',' || last_ == '(';
        out_.oneTableStatement = !out_.refusal && !out_.continues &&
                                 (statements_ == 1 ? tableStatement() : statements_ == 2 && !st_.any && firstTable_);
        if (!complete_) out_.openUntil = std::move(closer_);
        return std::move(out_);
    }

private:
    // One that changes a table's or an object's definition, which gives
    // one result and runs no routine.
    bool tableStatement() const {
        return st_.any && !st_.inBody() && oneOf(st_.w(0), {"create", "drop", "alter", "rename", "truncate"});
    }

    void endStatement() {
        st_.finish();
        if (!firstRefusal_) firstRefusal_ = st_.refusal();
        if (st_.any && heads_) heads_->push_back(st_.w(0));
        if (st_.any) {
            if (oneOf(st_.w(0), {"create", "drop", "alter", "rename", "truncate", "grant", "revoke"}) &&
                !(st_.w(1) == "temporary" || st_.w(3) == "temporary"))
                out_.commitsItself = true;
            rowStatements_ = rowStatements_ && oneOf(st_.w(0), {"insert", "update", "delete"});
            anyStatement_ = true;
        }
    }

    // Skips a comment, or the bounds of one the server runs as code; false
    // where none starts here.
    bool comment(unsigned char c) {
        const std::string_view s = s_;
        std::size_t& i = i_;
        // Code the server runs, though written as a comment: read as code.
        if (d_.executableComments && c == '/' && (s.compare(i, 3, "/*!") == 0 || s.compare(i, 4, "/*M!") == 0)) {
            plain_ = false;
            i += s[i + 2] == '!' ? 3 : 4;
            while (i < n_ && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;  // the server version it needs
            ++codeComments_;
            return true;
        }
        if (codeComments_ > 0 && c == '*' && i + 1 < n_ && s[i + 1] == '/') {
            --codeComments_;
            i += 2;
            return true;
        }
        const bool dashComment =
            c == '-' && i + 1 < n_ && s[i + 1] == '-' &&
            (!d_.dashCommentNeedsBlank || i + 2 >= n_ || static_cast<unsigned char>(s[i + 2]) <= ' ');
        if (dashComment || (c == '#' && d_.hashComments)) {
            plain_ = false;  // a second parser may not know where it ends
            while (i < n_ && s[i] != '\r' && s[i] != '\n') ++i;
            return true;
        }
        if (c == '/' && i + 1 < n_ && s[i + 1] == '*') {
            plain_ = false;
            int depth = 1;
            i += 2;
            while (i < n_ && depth > 0) {
                if (d_.nestedBlockComments && s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0) {
                complete_ = false;
                closer_ = "*/";
            }
            return true;
        }
        return false;
    }

    // A literal or a quoted name, to its closing quote.
    void quoted(unsigned char c, bool eString) {
        st_.any = true;
        const char close = c == '[' ? ']' : static_cast<char>(c);
        const bool escapes =
            (c == '\'' && (d_.backslashEscapes || eString)) || (c == '"' && d_.backslashEscapes && !d_.ansiQuotes);
        if (c != '\'') plain_ = plain_ && c == '"';
        ++i_;
        // A '...' literal on a line without a backslash ends at the next
        // quote that is not doubled: found a block at a time.
        if (c == '\'' && !backslashes_) {
            for (;;) {
                const void* q = std::memchr(s_.data() + i_, '\'', n_ - i_);
                if (!q) break;
                i_ = static_cast<std::size_t>(static_cast<const char*>(q) - s_.data()) + 1;
                if (i_ >= n_ || s_[i_] != '\'') return;
                ++i_;
            }
            i_ = n_;
        }
        while (i_ < n_) {
            const char x = s_[i_];
            if (x == '\\') {
                plain_ = false;  // its meaning hangs on settings
                if (escapes) {
                    i_ += 2;
                    continue;
                }
            }
            if (c == '"' && (x == '?' || x == '{' || x == '}' || x == '$')) plain_ = false;
            if (x == close) {
                if (close != ']' && i_ + 1 < n_ && s_[i_ + 1] == close) {
                    i_ += 2;
                    continue;
                }
                ++i_;
                return;
            }
            ++i_;
        }
        complete_ = false;
        closer_.assign(1, close);
    }

    // A dollar-quoted string where the dialect has them; false where the
    // line ends inside one.
    bool dollar() {
        plain_ = false;
        if (d_.dollarQuotes) {
            std::size_t j = i_ + 1;
            if (j < n_ && wordStart(static_cast<unsigned char>(s_[j])))
                while (j < n_ && wordChar(static_cast<unsigned char>(s_[j])) && s_[j] != '$') ++j;
            if (j < n_ && s_[j] == '$') {
                const std::string_view tag = s_.substr(i_, j - i_ + 1);
                const std::size_t closeAt = s_.find(tag, j + 1);
                st_.any = true;
                if (closeAt == std::string_view::npos) {
                    complete_ = false;
                    closer_.assign(tag);
                    return false;
                }
                i_ = closeAt + tag.size();
                return true;
            }
        }
        ++i_;
        return true;
    }

    // Ends a statement, unless it stands inside a routine's body.
    void semicolon() {
        st_.finish();
        if (!st_.inBody()) {
            if (statements_ == 1) {
                firstAllowed_ = st_.allowed(kinds_);
                firstTable_ = tableStatement();
            }
            if (texts_ && st_.any) texts_->push_back(s_.substr(lastEnd_, i_ - lastEnd_));
            endStatement();
            st_ = Statement(d_);
            ++statements_;
            lastEnd_ = i_ + 1;
        }
        ++i_;
    }

    void word() {
        std::size_t j = i_;
        while (j < n_ && wordChar(static_cast<unsigned char>(s_[j]))) ++j;
        std::string w(s_.substr(i_, j - i_));
        for (char& x : w) x = asciiLower(static_cast<unsigned char>(x));
        if (w.find('$') != std::string::npos) plain_ = false;
        previousWasE_ = w == "e" && j < n_ && s_[j] == '\'';
        st_.word(std::move(w));
        i_ = j;
    }

    const std::string_view s_;
    const std::size_t n_;
    const SqlDialect& d_;
    const JoinKinds kinds_;
    std::vector<std::string>* const heads_;
    std::vector<std::string_view>* const texts_;  // each statement's text, when asked for
    std::size_t i_ = 0;
    LineCheck out_;
    bool complete_ = true;      // every literal, name and comment closed
    bool plain_ = true;         // nothing a second parser could read differently beside other lines
    int statements_ = 1;
    bool firstAllowed_ = false;  // the statement a first ';' ended may be joined
    bool firstTable_ = false;    // and it is a table statement
    Statement st_;
    Refusal firstRefusal_;
    bool rowStatements_ = true, anyStatement_ = false;
    bool previousWasE_ = false;  // PostgreSQL's E'...' takes backslash escapes
    int codeComments_ = 0;       // open /*! ... */ comments, read as code
    std::size_t lastEnd_ = 0;    // just past the last ';' that ended a statement
    int parentheses_ = 0;        // open ones, outside literals and comments
    bool backslashes_ = false;   // the line holds a backslash anywhere
    char last_ = 0;              // the last character outside words, literals and comments (0: none)
    std::string closer_;         // what closes the literal, name or comment open at the end
};

LineCheck checkReading(std::string_view s, const SqlDialect& d, JoinKinds kinds, std::vector<std::string>* heads) {
    return LineReading(s, d, kinds, heads).read();
}

std::vector<std::string_view> statementsOf(std::string_view line, const SqlDialect& d) {
    std::vector<std::string_view> out;
    LineReading(line, d, JoinKinds::None, nullptr, &out).read();
    return out;
}

std::string_view joinedText(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
    if (end > 0 && line[end - 1] == ';') return line.substr(0, end - 1);
    return line;
}

// A versioned /*!NNNNN ... */ runs on some servers and not on others, and
// the driver skips every comment when it decides whether a statement returns
// rows: both readings are checked, and a statement whose first word differs
// between them must not be one that returns rows.
std::string clientCommand(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && asciiSpace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size() || (line[i] != '\\' && asciiLower(static_cast<unsigned char>(line[i])) != 'd')) return {};
    std::size_t j = i + (line[i] == '\\' ? 1 : 0);
    while (j < line.size() && wordChar(static_cast<unsigned char>(line[j]))) ++j;
    std::string word(line.substr(i, j - i));
    for (char& c : word) c = asciiLower(static_cast<unsigned char>(c));
    if (word[0] == '\\') return word;
    if (word == "delimiter" && (j == line.size() || asciiSpace(static_cast<unsigned char>(line[j])))) return word;
    return {};
}

LineCheck checkLine(std::string_view s, const SqlDialect& d, JoinKinds kinds) {
    // No database reads a client's own command; sent, it would be a syntax error.
    if (std::string command = clientCommand(s); !command.empty()) {
        LineCheck out;
        out.refusal = {Why::ClientCommand, std::move(command), {}};
        return out;
    }
    if (!d.executableComments || (s.find("/*!") == std::string_view::npos && s.find("/*M!") == std::string_view::npos))
        return checkReading(s, d, kinds, nullptr);
    std::vector<std::string> codeHeads, commentHeads;
    LineCheck code = checkReading(s, d, kinds, &codeHeads);
    SqlDialect skipped = d;
    skipped.executableComments = false;
    const LineCheck comment = checkReading(s, skipped, kinds, &commentHeads);
    if (!code.refusal) code.refusal = comment.refusal;
    for (std::size_t i = 0; i < codeHeads.size() && !code.refusal; ++i) {
        if (i < commentHeads.size() && commentHeads[i] == codeHeads[i]) continue;
        if (oneOf(codeHeads[i], {"select", "show", "values", "with", "table", "explain", "describe", "desc", "call",
                                 "check", "analyze", "checksum", "execute", "handler"}))
            code.refusal = {Why::RowsFromComment, codeHeads[i], {}};
    }
    // Both readings must wait for the same closer, or the wait is not sure.
    if (code.openUntil != comment.openUntil) code.openUntil.clear();
    code.commitsItself = code.commitsItself || comment.commitsItself;
    code.rowChangesOnly = code.rowChangesOnly && comment.rowChangesOnly;
    code.joinable = false;
    code.oneTableStatement = false;  // the two readings may not agree on where it ends
    return code;
}

}  // namespace dbgen
