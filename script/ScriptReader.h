#pragma once
// Streams a script file line by line. Lines end at CR (a directly following
// LF is skipped; a lone LF stays in the line), except in a file whose first
// line end is a lone LF, which is read with LF as the line end.
//
// Text: a byte-order mark at the start (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE)
// decides the encoding; without one the script is read in the encoding asked
// for, UTF-8 by default. Lines come out as UTF-8 whatever the file holds, and
// the first bytes that are not text in that encoding raise an Error naming
// their line and column instead of a line. Only a regular file is read, and
// only the bytes it had when it was opened; or the script's bytes
// themselves, given in memory. Raises dbgen::Error.
#include <cstdint>
#include <ctime>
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

// Whether iconv(3) can read text in the encoding of that name.
bool knownEncoding(const std::string& name);

struct ReaderOptions {
    // The encoding of a script without a byte-order mark: a name iconv(3)
    // knows; empty means UTF-8.
    std::string encoding;
    std::size_t bufferSize = std::size_t(1) << 18;
};

// A script's bytes held in memory, read as a file holding them would be.
struct ScriptBytes {
    std::string bytes;
};

class ScriptReader {
public:
    explicit ScriptReader(const std::string& path, const ReaderOptions& options = {});
    explicit ScriptReader(ScriptBytes script, const ReaderOptions& options = {});
    ~ScriptReader();
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    // The file's length in bytes when it was opened.
    std::uint64_t length() const noexcept { return length_; }
    // The progress bar's full length in characters, as far as the file's
    // length tells: its bytes after any mark, per code unit for UTF-16 and
    // UTF-32. The lines' characters add up to about this at the end.
    std::uint64_t progressTotal() const noexcept { return progressTotal_; }
    bool atEnd();
    // Reads the next line; the view stays valid until the next call.
    std::string_view next();
    // 1-based number of the line last read.
    std::uint64_t lineNumber() const noexcept { return lineNumber_; }

    // The encoding the script is read in ("UTF-8", "UTF-16LE", or the name
    // asked for), and whether a byte-order mark chose it.
    const std::string& encoding() const noexcept { return encoding_; }
    bool encodingFromMark() const noexcept { return fromMark_; }

    // Raises an Error when the file's size or modification time is no longer
    // what it was when it was opened (bytes in memory never change).
    void checkUnchanged() const;

private:
    enum class Mode { Undecided, CR, LF };
    enum class Decoder { None, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Iconv };
    void start(const ReaderOptions& options);
    bool fill();
    bool fillDecoded();
    std::size_t readRaw(char* to, std::size_t capacity);
    std::size_t decodeUnicode(char* out, std::size_t room);
    std::size_t decodeIconv(char* out, std::size_t room);
    void checkChunk(const char* data, std::size_t size, bool afterCut);
    [[noreturn]] void notText(std::size_t column, std::string_view bytes) const;
    std::uint64_t readingLine() const noexcept { return inLine_ ? lineNumber_ : lineNumber_ + 1; }

    int fd_ = -1;
    std::string path_;
    std::string memory_;  // the script's bytes, when no file holds them
    std::uint64_t length_ = 0;
    std::uint64_t progressTotal_ = 0;
    std::timespec modified_{};
    std::timespec changed_{};  // st_ctim
    std::uint64_t bytesRead_ = 0;
    std::uint64_t lineNumber_ = 0;
    bool inLine_ = false;
    Mode mode_ = Mode::Undecided;
    std::vector<char> buf_;  // UTF-8 text
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    std::string line_;
    bool checkLines_ = false;     // UTF-8 is checked line by line from here on
    bool checkNextLine_ = false;  // ... for the line being read
    bool cutAtChunkEnd_ = false;

    std::string encoding_ = "UTF-8";
    bool fromMark_ = false;
    Decoder decoder_ = Decoder::None;
    void* iconv_ = nullptr;
    std::vector<char> raw_;  // the file's bytes, when they need decoding
    std::size_t rawPos_ = 0, rawEnd_ = 0;
    bool rawEof_ = false;
    bool bad_ = false;     // decoding stopped at bytes that are not text
    bool badCut_ = false;  // ... because the file ends inside a character
    std::string badBytes_;
};

}  // namespace dbgen
