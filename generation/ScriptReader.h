#pragma once
// Streams a script file line by line. Lines end at CR (a directly following
// LF is skipped; a lone LF stays in the line), except in a file whose first
// line end is a lone LF, which is read with LF as the line end. A UTF-8
// byte-order mark at the start is skipped. Raises dbgen::Error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbgen {

enum class LineKind { Statement, Comment, Directive };

// Decides a line's kind on its characters; for a directive, *tableName gets
// everything from the ninth character on.
LineKind classifyLine(std::string_view line, std::string_view* tableName);

// Characters of UTF-8 text (bytes that do not continue a sequence).
std::size_t countChars(std::string_view text) noexcept;

class ScriptReader {
public:
    explicit ScriptReader(const std::string& path);
    ~ScriptReader();
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    std::uint64_t length() const noexcept { return length_; }
    bool atEnd();
    // Reads the next line; the view stays valid until the next call.
    std::string_view next();
    // 1-based number of the line last read.
    std::uint64_t lineNumber() const noexcept { return lineNumber_; }

private:
    enum class Mode { Undecided, CR, LF };
    bool fill();

    int fd_ = -1;
    std::string path_;
    std::uint64_t length_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t lineNumber_ = 0;
    Mode mode_ = Mode::Undecided;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    std::string line_;
};

}  // namespace dbgen
