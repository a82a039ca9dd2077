#include "script/LineLexer.h"

#include "script/Words.h"

#include <array>
#include <cctype>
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

    // Why the run must not send it, or "".
    std::string refusal() const {
        const std::string& a = w(0);
        const std::string& b = w(1);
        const bool transactionControl =
            oneOf(a, {"commit", "end", "abort", "begin", "xa"}) ||
            (a == "rollback" && !(b == "to" || (oneOf(b, {"work", "transaction"}) && w(2) == "to"))) ||
            (oneOf(a, {"start", "prepare"}) && b == "transaction") || (a == "set" && autocommit);
        if (transactionControl)
            return "The script must not end or begin a transaction: the run keeps all of its lines in one "
                   "transaction, which it commits only when the whole script has run. Remove the statement \"" + a +
                   (b.empty() ? "" : " " + b) + "\" from the script; nothing of the run is committed.";
        if (lockTablesCommit && oneOf(a, {"lock", "unlock"}) && oneOf(b, {"table", "tables"}))
            return "The statement \"" + a + " " + b + "\" commits the run's transaction on this database, so the "
                   "script cannot run in one transaction. Remove the LOCK TABLES and UNLOCK TABLES lines (a dump "
                   "made with --skip-add-locks has none); nothing of the run is committed.";
        if (unreadRows(a, b))
            return "The statement \"" + a + (b.empty() ? "" : " " + b) +
                   "\" returns rows that the database's ODBC driver does not read, which would leave the "
                   "connection unable to run anything more. Remove it from the script, or turn it into a select; "
                   "nothing of the run is committed.";
        if (localFilesRefused && a == "load" && localFile)
            return "The statement \"load ... local\" reads a file of the user who runs the program, which the "
                   "run does not allow unless the data source sets AllowLocalInfile=1. Load a file on the server "
                   "instead (without local); nothing of the run is committed.";
        if (a == "copy" && stdio)
            return "COPY from standard input or to standard output is not supported: the run has no data stream "
                   "to give it or take from it. Use insert lines, or COPY with a file on the server; nothing of "
                   "the run is committed.";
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
LineCheck checkReading(std::string_view s, const SqlDialect& d, JoinKinds kinds, std::vector<std::string>* heads) {
    LineCheck out;
    bool complete = true;    // every literal, name and comment closed
    bool plain = true;       // nothing a second parser could read differently beside other lines
    int statements = 1;
    bool firstAllowed = false;  // the statement a first ';' ended may be joined
    Statement st(d);
    std::string firstRefusal;
    bool rowStatements = true, anyStatement = false;
    auto endStatement = [&] {
        st.finish();
        if (firstRefusal.empty()) firstRefusal = st.refusal();
        if (st.any && heads) heads->push_back(st.w(0));
        if (st.any) {
            if (oneOf(st.w(0), {"create", "drop", "alter", "rename", "truncate", "grant", "revoke"}) &&
                !(st.w(1) == "temporary" || st.w(3) == "temporary"))
                out.commitsItself = true;
            rowStatements = rowStatements && oneOf(st.w(0), {"insert", "update", "delete"});
            anyStatement = true;
        }
    };
    // A driver cuts a call at a NUL; a line end inside a line ends comments
    // where the script's own line does not.
    for (const char c : s)
        if (c == '\0' || c == '\r' || c == '\n') {
            plain = false;
            break;
        }
    bool previousWasE = false;  // PostgreSQL's E'...' takes backslash escapes
    int codeComments = 0;       // open /*! ... */ comments, read as code
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool eString = previousWasE;
        previousWasE = false;
        if (c == '\0' || c == '\r' || c == '\n') {
            plain = false;
            ++i;
            continue;
        }
        if (asciiSpace(c)) {
            ++i;
            continue;
        }
        // Code the server runs, though written as a comment: read as code.
        if (d.executableComments && c == '/' && (s.compare(i, 3, "/*!") == 0 || s.compare(i, 4, "/*M!") == 0)) {
            plain = false;
            i += s[i + 2] == '!' ? 3 : 4;
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;  // the server version it needs
            ++codeComments;
            continue;
        }
        if (codeComments > 0 && c == '*' && i + 1 < n && s[i + 1] == '/') {
            --codeComments;
            i += 2;
            continue;
        }
        const bool dashComment =
            c == '-' && i + 1 < n && s[i + 1] == '-' &&
            (!d.dashCommentNeedsBlank || i + 2 >= n || static_cast<unsigned char>(s[i + 2]) <= ' ');
        if (dashComment || (c == '#' && d.hashComments)) {
            plain = false;  // a second parser may not know where it ends
            while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            plain = false;
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (d.nestedBlockComments && s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (depth > 0) complete = false;
            continue;
        }
        if (c == '\'' || c == '"' || (c == '`' && d.backtickNames) || (c == '[' && d.bracketNames)) {
            st.any = true;
            const char close = c == '[' ? ']' : static_cast<char>(c);
            const bool escapes = (c == '\'' && (d.backslashEscapes || eString)) || (c == '"' && d.backslashEscapes && !d.ansiQuotes);
            if (c != '\'') plain = plain && c == '"';
            ++i;
            bool closed = false;
            while (i < n) {
                const char x = s[i];
                if (x == '\\') {
                    plain = false;  // its meaning hangs on settings
                    if (escapes) {
                        i += 2;
                        continue;
                    }
                }
                if (c == '"' && (x == '?' || x == '{' || x == '}' || x == '$')) plain = false;
                if (x == close) {
                    if (close != ']' && i + 1 < n && s[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                ++i;
            }
            if (!closed) complete = false;
            continue;
        }
        if (c == '$') {
            plain = false;
            if (d.dollarQuotes) {
                std::size_t j = i + 1;
                if (j < n && wordStart(static_cast<unsigned char>(s[j])))
                    while (j < n && wordChar(static_cast<unsigned char>(s[j])) && s[j] != '$') ++j;
                if (j < n && s[j] == '$') {
                    const std::string_view tag = s.substr(i, j - i + 1);
                    const std::size_t closeAt = s.find(tag, j + 1);
                    st.any = true;
                    if (closeAt == std::string_view::npos) {
                        complete = false;
                        break;
                    }
                    i = closeAt + tag.size();
                    continue;
                }
            }
            ++i;
            continue;
        }
        if (c == ';') {
            st.finish();
            if (!st.inBody()) {
                if (statements == 1) firstAllowed = st.allowed(kinds);
                endStatement();
                st = Statement(d);
                ++statements;
            }
            ++i;
            continue;
        }
        if (wordStart(c)) {
            std::size_t j = i;
            while (j < n && wordChar(static_cast<unsigned char>(s[j]))) ++j;
            std::string w(s.substr(i, j - i));
            for (char& x : w) x = asciiLower(static_cast<unsigned char>(x));
            if (w.find('$') != std::string::npos) plain = false;
            previousWasE = w == "e" && j < n && s[j] == '\'';
            st.word(std::move(w));
            i = j;
            continue;
        }
        if (c == '?' || c == '{' || c == '}' || c == '#' || c == '`' || c == '[' || c == ']' || c == '\\') plain = false;
        st.any = true;
        ++i;
    }
    if (codeComments > 0) complete = false;
    endStatement();
    out.refusal = firstRefusal;
    out.rowChangesOnly = rowStatements && anyStatement;
    // One statement and its terminator ("insert ...;", as dumps write them)
    // is joined like the statement alone: it is sent without the ';'.
    const bool one = statements == 1 ? st.allowed(kinds) : statements == 2 && !st.any && firstAllowed;
    out.joinable = out.refusal.empty() && complete && plain && one;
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
LineCheck checkLine(std::string_view s, const SqlDialect& d, JoinKinds kinds) {
    if (!d.executableComments || (s.find("/*!") == std::string_view::npos && s.find("/*M!") == std::string_view::npos))
        return checkReading(s, d, kinds, nullptr);
    std::vector<std::string> codeHeads, commentHeads;
    LineCheck code = checkReading(s, d, kinds, &codeHeads);
    SqlDialect skipped = d;
    skipped.executableComments = false;
    const LineCheck comment = checkReading(s, skipped, kinds, &commentHeads);
    if (code.refusal.empty()) code.refusal = comment.refusal;
    for (std::size_t i = 0; i < codeHeads.size() && code.refusal.empty(); ++i) {
        if (i < commentHeads.size() && commentHeads[i] == codeHeads[i]) continue;
        if (oneOf(codeHeads[i], {"select", "show", "values", "with", "table", "explain", "describe", "desc", "call",
                                 "check", "analyze", "checksum", "execute", "handler"}))
            code.refusal = "The statement \"" + codeHeads[i] +
                           "\" starts inside a /*! ... */ comment, so the database's ODBC driver does not read the "
                           "rows it returns, which would leave the connection unable to run anything more. Write it "
                           "without the comment; nothing of the run is committed.";
    }
    code.commitsItself = code.commitsItself || comment.commitsItself;
    code.rowChangesOnly = code.rowChangesOnly && comment.rowChangesOnly;
    code.joinable = false;
    return code;
}

}  // namespace dbgen
