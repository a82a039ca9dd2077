/*
 * Streams a script through one fixed buffer and classifies its lines. The constructor opens the
 * file, records its size, does the first fill() and skips a byte-order mark. After that, next()
 * cuts lines out of the buffer and calls fill() whenever a line runs past what is loaded. fill()
 * also checks that the file has not become shorter than that recorded size. classifyLine and
 * countChars work on any text and do not use the reader.
 */
#include "generation/ScriptReader.h"

#include "db/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbgen {

namespace {
// 262144 bytes; a longer line is still read whole, since next() keeps appending to line_ across
// fills.
constexpr std::size_t kBufferSize = 1 << 18;

// Byte length of the UTF-8 character starting at p (1 for a stray byte).
std::size_t charLength(std::string_view s, std::size_t p) {
    // Counts the continuation bytes (10xxxxxx) after p, without going past the view's end: for C3
    // A9 at p it returns 2.
    std::size_t n = 1;
    while (p + n < s.size() && (static_cast<unsigned char>(s[p + n]) & 0xC0) == 0x80) ++n;
    return n;
}
}  // namespace

std::size_t countChars(std::string_view text) noexcept {
    std::size_t n = 0;
    // Counts only bytes that do not continue a sequence, so two-byte "é" counts once.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

LineKind classifyLine(std::string_view line, std::string_view* tableName) {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') return LineKind::Statement;
    // Characters 3 and 8 may be any character, multi-byte included.
    std::size_t p = 2;
    if (p >= line.size()) return LineKind::Comment;
    // Skips the third character whatever its byte length. For "-- $CRW Fact", p becomes 3, the
    // keyword is "$CRW", p becomes 7, then 8 after the space, and the table name is "Fact".
    p += charLength(line, p);
    std::string_view keyword = line.substr(p, 4);
    if (keyword != "$CRW" && keyword != "$RDW") return LineKind::Comment;
    p += 4;
    if (p < line.size()) p += charLength(line, p);
    if (tableName) *tableName = line.substr(std::min(p, line.size()));
    return LineKind::Directive;
}

ScriptReader::ScriptReader(const std::string& path) : path_(path) {
    if (path.empty()) throw Error(err::BadFileName, "Bad file name: the script path is empty");
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        int e = errno;
        std::string why = std::strerror(e);
        if (e == ENOENT) throw Error(err::FileNotFound, "File not found: " + path);
        if (e == EACCES || e == EPERM)
            throw Error(err::PermissionDenied, "Permission denied: " + path);
        throw Error(err::FileAccess, "Cannot open " + path + ": " + why);
    }
    struct stat st {};
    // Opening a directory read-only can succeed, so it is rejected here. The descriptor is closed
    // by hand because the destructor does not run when the constructor throws.
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw Error(err::FileAccess, "Cannot read " + path + ": it is a directory");
    }
    // Recorded once at open; fill() compares it with the bytes actually read.
    length_ = static_cast<std::uint64_t>(st.st_size);
    buf_.resize(kBufferSize);
    fill();
    // Skipped only when the first fill delivered at least three bytes.
    if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
}

ScriptReader::~ScriptReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Moves the unread rest to the front and reads more; false at end of file.
bool ScriptReader::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        // Keeps the unread bytes by moving them to the front, so the free space for read() is at
        // the end.
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    for (;;) {
        ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            bytesRead_ += static_cast<std::uint64_t>(n);
            return true;
        }
        if (n == 0) {
            // A script cut short while it runs must not pass for a whole one.
            if (bytesRead_ < length_)
                throw Error(err::FileRead, "The script " + path_ + " became shorter while it was being read (" +
                                               std::to_string(length_) + " bytes at the start, " +
                                               std::to_string(bytesRead_) + " read)");
            eof_ = true;
            return false;
        }
        // An interrupted read is retried; any other error ends the run.
        if (errno != EINTR)
            throw Error(err::FileRead, "Cannot read " + path_ + ": " + std::strerror(errno));
    }
}

bool ScriptReader::atEnd() {
    return pos_ >= end_ && !fill();
}

std::string_view ScriptReader::next() {
    line_.clear();
    // Counted before reading, so a call that finds only the end of the file still advances the
    // number.
    ++lineNumber_;
    for (;;) {
        const char* begin = buf_.data() + pos_;
        const std::size_t avail = end_ - pos_;
        const char* hit = nullptr;
        if (mode_ == Mode::CR) {
            hit = static_cast<const char*>(std::memchr(begin, '\r', avail));
        } else if (mode_ == Mode::LF) {
            hit = static_cast<const char*>(std::memchr(begin, '\n', avail));
        } else {
            for (std::size_t i = 0; i < avail; ++i)
                if (begin[i] == '\r' || begin[i] == '\n') { hit = begin + i; break; }
            // Decided once, at the first line end found. A file starting "a\r\nb\nc" is read in CR
            // mode, which keeps "b\nc" as one line.
            if (hit) mode_ = *hit == '\n' ? Mode::LF : Mode::CR;
        }
        if (!hit) {
            line_.append(begin, avail);
            pos_ = end_;
            // At end of file, the gathered rest is returned as the last line without an end.
            if (!fill()) return line_;
            continue;
        }
        line_.append(begin, static_cast<std::size_t>(hit - begin));
        pos_ += static_cast<std::size_t>(hit - begin) + 1;
        // After a CR, the next byte is looked at, refilling if needed, so that the LF of a CR LF
        // pair is skipped even across a buffer boundary.
        if (*hit == '\r' && (pos_ < end_ || fill()) && buf_[pos_] == '\n') ++pos_;
        return line_;
    }
}

}  // namespace dbgen
