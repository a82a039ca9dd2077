// libFuzzer target: the script reader, its decoders, the line kinds and the
// check that decides whether a statement line may share a call, on
// arbitrary bytes. The first byte picks the reader's buffer size and the
// encoding asked for; the rest is the script.
#include "db/Databases.h"
#include "words/Words.h"
#include "db/Error.h"
#include "script/TableNames.h"
#include "script/Statements.h"
#include "script/LineLexer.h"
#include "script/ScriptReader.h"
#include "script/Text.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kEncodings[] = {"", "windows-1252", "UTF-16BE", "SHIFT_JIS"};

// What the run would do with a line, on the databases that join lines. A
// joined line is one complete statement: nothing of it is left open for text
// after it, so a statement added behind it is seen as one (and a commit refused).
void checkKinds(std::string_view line) {
    static const dbgen::SqlDialect dialects[] = {dbgen::postgresqlTraits().dialect, dbgen::mariadbTraits().dialect};
    for (const dbgen::SqlDialect& d : dialects) {
        const dbgen::LineCheck all = dbgen::checkLine(line, d, dbgen::JoinKinds::DataAndSchemaChanges);
        const dbgen::LineCheck data = dbgen::checkLine(line, d, dbgen::JoinKinds::DataChanges);
        if (dbgen::checkLine(line, d, dbgen::JoinKinds::None).joinable) abort();
        if (data.joinable && !all.joinable) abort();
        if (all.refusal.why != data.refusal.why || all.refusal.first != data.refusal.first) abort();
        if (!all.joinable) continue;
        if (all.refusal || line.find_first_of(std::string_view("\0\r\n\\", 4)) != std::string_view::npos)
            abort();
        const std::string more = std::string(line) + "; commit";
        const dbgen::LineCheck after = dbgen::checkLine(more, d, dbgen::JoinKinds::DataAndSchemaChanges);
        if (after.joinable || !after.refusal) abort();
    }
}

// A name that passes as a table name on SQLite (every quoting there is)
// gives dimension table names that pass too, unless blanks follow it: they
// count in the rule, and the run then drops no dimension table.
void checkTableName(const std::string& table) {
    static const dbgen::SqlDialect sqlite = dbgen::sqliteTraits().dialect;
    if (!dbgen::isTableName(table, sqlite) || (!table.empty() && table.back() == ' ')) return;
    if (const std::optional<dbgen::DimensionTables> dims = dbgen::DimensionTables::of(table))
        if (!dbgen::isTableName(dims->name(1), sqlite)) abort();
}

// The lines gathered as statements over lines: every line lands in one item,
// in order; a statement holds its lines as they stand, the last one cut
// after its ';'.
void checkGathering(const std::vector<std::string>& lines) {
    static const dbgen::SqlDialect dialects[] = {dbgen::postgresqlTraits().dialect, dbgen::mariadbTraits().dialect};
    for (const dbgen::SqlDialect& d : dialects) {
        dbgen::StatementGatherer items(dbgen::ScriptFormat::Statements);
        std::uint64_t next = 1;  // the first line no item has taken yet
        dbgen::ScriptItem item;
        const auto took = [&](std::uint64_t last) {
            if (item.line != next || last < item.line) abort();
            if (item.kind == dbgen::LineKind::Statement) {
                std::string whole = lines[item.line - 1];
                for (std::uint64_t l = item.line + 1; l <= last; ++l) whole += "\n" + lines[l - 1];
                if (whole.compare(0, item.text.size(), item.text) != 0) abort();
            }
            next = last + 1;
        };
        // Where a statement ends, as reading the whole statement again at
        // every line with a ';' finds it (the gatherer skips lines that cannot
        // close what is left open).
        std::vector<std::uint64_t> ends;
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (text.empty()) {
                const std::string_view line = lines[i];
                std::string_view table;
                if (dbgen::classifyLine(line, &table) != dbgen::LineKind::Statement ||
                    line.find_first_not_of(" \t\r\f\v") == std::string_view::npos ||
                    !dbgen::clientCommand(line).empty())
                    continue;
                text = lines[i];
            } else {
                text += "\n" + lines[i];
            }
            if (lines[i].find(';') != std::string::npos &&
                dbgen::checkLine(text, d, dbgen::JoinKinds::None).terminated) {
                ends.push_back(i + 1);
                text.clear();
            }
        }
        std::vector<std::uint64_t> gathered;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (items.take(lines[i], i + 1, d, &item)) {
                took(i + 1);
                if (item.kind == dbgen::LineKind::Statement && dbgen::clientCommand(item.text).empty())
                    gathered.push_back(i + 1);
            }
        if (items.finish(&item)) took(lines.size());
        if (next != lines.size() + 1) abort();
        if (gathered != ends) abort();
    }
}

// Reads every line; false when the reader stopped at bytes that are not text.
bool readAll(std::string_view bytes, const dbgen::ReaderOptions& options, std::size_t size,
             std::vector<std::string>* lines, std::string* encoding) {
    try {
        dbgen::ScriptReader reader(dbgen::ScriptBytes{std::string(bytes)}, options);
        if (reader.length() != size) abort();
        *encoding = reader.encoding();
        std::size_t chars = 0;
        while (!reader.atEnd()) {
            const std::string_view line = reader.next();
            lines->emplace_back(line);
            if (lines->size() != reader.lineNumber()) abort();
            // Lines are UTF-8 whatever the file holds, and progress stays within the bar's length.
            if (dbgen::invalidUtf8(line) != std::string_view::npos) abort();
            chars += dbgen::countChars(line);
            if (chars > reader.progressTotal() || reader.progressTotal() > size) abort();
            std::string_view table;
            const dbgen::LineKind kind = dbgen::classifyLine(line, &table);
            if (kind == dbgen::LineKind::Statement) checkKinds(line);
            else if (kind == dbgen::LineKind::Directive) checkTableName(std::string(table));
            if (kind == dbgen::LineKind::Directive) {
                if (line.substr(0, 2) != "--" || table.size() + 7 > line.size()) abort();
                if (table.data() + table.size() != line.data() + line.size()) abort();
            }
        }
        return true;
    } catch (const dbgen::Error& e) {
        if (e.number() != dbgen::err::NotText && e.number() != dbgen::err::NotTextMarked) abort();
        if (e.line() != lines->size() + 1) abort();
        if (dbgen::invalidUtf8(dbgen::describe(e)) != std::string_view::npos) abort();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned pick = data[0];
    ++data;
    --size;
    dbgen::ReaderOptions options;
    options.bufferSize = 16 + (pick >> 2);
    options.encoding = kEncodings[pick & 3];
    std::vector<std::string> lines;
    std::string encoding;
    // Without a mark or a name the reader takes exactly the files that are UTF-8.
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const bool whole = readAll(file, options, size, &lines, &encoding);
    const bool marked = file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF" ||
                        file.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4);
    if (options.encoding.empty() && !marked) {
        const std::size_t mark = file.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        if (whole != (dbgen::invalidUtf8(file.substr(mark)) == std::string_view::npos)) abort();
    }
    if (!whole || encoding != "UTF-8") return 0;
    checkGathering(lines);

    // Every byte of a UTF-8 file belongs to a line or is a terminator (or the mark).
    std::size_t bytes = 0;
    for (const std::string& l : lines) bytes += l.size();
    if (bytes + 2 * lines.size() + 3 < size || bytes > size) abort();

    // The same text as UTF-16LE with a mark reads as the same lines.
    std::size_t start = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    if (start < size && data[start] == 0) return 0;  // FF FE 00 00 would be a UTF-32 mark
    std::string utf16 = "\xFF\xFE";
    const std::string_view text(reinterpret_cast<const char*>(data) + start, size - start);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        const auto unit = [&](std::uint32_t u) { utf16 += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)}; };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    std::vector<std::string> lines16;
    std::string encoding16;
    if (!readAll(utf16, {"", 16 + (pick & 7)}, utf16.size(), &lines16, &encoding16))
        abort();
    if (encoding16 != "UTF-16LE" || lines16 != lines) abort();
    return 0;
}
