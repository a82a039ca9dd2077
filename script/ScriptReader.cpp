#include "script/ScriptReader.h"

#include "db/Error.h"
#include "script/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dbgen {

namespace {

constexpr std::size_t kMinBuffer = 16;
constexpr std::size_t kExcerptChars = 40;

// Bytes per code unit of an encoding iconv knows by a name like these.
std::uint64_t codeUnitOf(const std::string& name) {
    std::string n;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n.rfind("UTF16", 0) == 0 || n.rfind("UCS2", 0) == 0 || n.rfind("UNICODE", 0) == 0) return 2;
    if (n.rfind("UTF32", 0) == 0 || n.rfind("UCS4", 0) == 0) return 4;
    return 1;
}

// Byte length of the UTF-8 character starting at p (1 for a stray byte).
std::size_t charLength(std::string_view s, std::size_t p) {
    std::size_t n = 1;
    while (p + n < s.size() && (static_cast<unsigned char>(s[p + n]) & 0xC0) == 0x80) ++n;
    return n;
}

std::size_t putUtf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool isUtf8Name(const std::string& name) {
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n == "UTF8";
}

const char* fileType(mode_t mode) {
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISCHR(mode)) return "chardev";
    if (S_ISBLK(mode)) return "blockdev";
    if (S_ISSOCK(mode)) return "socket";
    return "other";
}

}  // namespace

std::size_t countChars(std::string_view text) noexcept {
    // Counts the continuation bytes (10xxxxxx), eight at a time.
    const char* p = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0, continuations = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t marks = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
        continuations += static_cast<std::size_t>((marks * 0x0101010101010101ull) >> 56);
    }
    for (; i < size; ++i) continuations += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
    return size - continuations;
}

LineKind classifyLine(std::string_view line, std::string_view* tableName) {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') return LineKind::Statement;
    // Characters 3 and 8 may be any character, multi-byte included.
    std::size_t p = 2;
    if (p >= line.size()) return LineKind::Comment;
    p += charLength(line, p);
    std::string_view keyword = line.substr(p, 4);
    if (keyword != "$CRW" && keyword != "$RDW") return LineKind::Comment;
    p += 4;
    if (p < line.size()) p += charLength(line, p);
    if (tableName) *tableName = line.substr(std::min(p, line.size()));
    return LineKind::Directive;
}

bool knownEncoding(const std::string& name) {
    if (name.empty()) return false;
    const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv_close(cd);
    return true;
}

ScriptReader::ScriptReader(const std::string& path, const ReaderOptions& options) : path_(path) {
    if (path.empty()) throw Error(err::BadFileName, Why::NoScriptPath);
    // A FIFO or a device is refused before anything could wait on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw Error(err::FileAccess, Why::ScriptNotRegular, {path, fileType(st.st_mode)});
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        int e = errno;
        if (e == ENOENT) throw Error(err::FileNotFound, Why::ScriptNotFound, {path});
        if (e == EACCES || e == EPERM) throw Error(err::PermissionDenied, Why::ScriptPermission, {path});
        throw Error(err::FileAccess, Why::ScriptCannotOpen, {path, std::strerror(e)});
    }
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd_);
        fd_ = -1;
        if (dir) throw Error(err::FileAccess, Why::ScriptIsFolder, {path});
        throw Error(err::FileAccess, Why::ScriptNotRegular, {path, fileType(st.st_mode)});
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    length_ = static_cast<std::uint64_t>(st.st_size);
    modified_ = st.st_mtim;
    changed_ = st.st_ctim;
    start(options);
}

ScriptReader::ScriptReader(ScriptBytes script, const ReaderOptions& options) : memory_(std::move(script.bytes)) {
    length_ = memory_.size();
    start(options);
}

// The encoding, from a byte-order mark or as asked for, and the first bytes.
void ScriptReader::start(const ReaderOptions& options) {
    buf_.resize(std::max(options.bufferSize, kMinBuffer));

    try {
        // Enough bytes to see a byte-order mark.
        while (end_ < 4) {
            const std::size_t n = readRaw(buf_.data() + end_, buf_.size() - end_);
            if (n == 0) break;
            end_ += n;
        }
        const auto starts = [&](const char* mark, std::size_t n) {
            return end_ >= n && std::memcmp(buf_.data(), mark, n) == 0;
        };
        std::size_t mark = 0;
        if (starts("\xEF\xBB\xBF", 3)) mark = 3, encoding_ = "UTF-8";
        else if (starts("\xFF\xFE\0\0", 4)) mark = 4, decoder_ = Decoder::Utf32LE, encoding_ = "UTF-32LE";
        else if (starts("\0\0\xFE\xFF", 4)) mark = 4, decoder_ = Decoder::Utf32BE, encoding_ = "UTF-32BE";
        else if (starts("\xFF\xFE", 2)) mark = 2, decoder_ = Decoder::Utf16LE, encoding_ = "UTF-16LE";
        else if (starts("\xFE\xFF", 2)) mark = 2, decoder_ = Decoder::Utf16BE, encoding_ = "UTF-16BE";
        fromMark_ = mark > 0;
        if (!fromMark_ && !options.encoding.empty()) {
            encoding_ = options.encoding;
            if (!isUtf8Name(options.encoding)) {
                const iconv_t cd = ::iconv_open("UTF-8", options.encoding.c_str());
                if (cd == reinterpret_cast<iconv_t>(-1))
                    throw Error(err::InvalidArgument, Why::UnknownEncoding, {options.encoding});
                iconv_ = cd;
                decoder_ = Decoder::Iconv;
            }
        }
        progressTotal_ = (length_ - mark) / codeUnitOf(encoding_);
        if (decoder_ == Decoder::None) {
            pos_ = mark;
            checkChunk(buf_.data() + pos_, end_ - pos_, false);
        } else {
            raw_.swap(buf_);
            buf_.resize(raw_.size());
            rawPos_ = mark;
            rawEnd_ = end_;
            pos_ = end_ = 0;
        }
    } catch (...) {
        if (iconv_) ::iconv_close(static_cast<iconv_t>(iconv_));
        if (fd_ >= 0) ::close(fd_);
        throw;
    }
}

ScriptReader::~ScriptReader() {
    if (iconv_) ::iconv_close(static_cast<iconv_t>(iconv_));
    if (fd_ >= 0) ::close(fd_);
}

// Reads file bytes, never past the length the file had when it was opened:
// the run reads the script as it was then.
std::size_t ScriptReader::readRaw(char* to, std::size_t capacity) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length_ - bytesRead_));
    if (fd_ < 0) {
        memory_.copy(to, want, static_cast<std::size_t>(bytesRead_));
        bytesRead_ += want;
        return want;
    }
    while (want > 0) {
        const ssize_t n = ::read(fd_, to, want);
        if (n > 0) {
            bytesRead_ += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            // A script cut short while it runs must not pass for a whole one.
            Error e(err::FileRead, Why::ScriptShrank, {path_, std::to_string(length_), std::to_string(bytesRead_)});
            e.at(readingLine());
            throw e;
        }
        if (errno != EINTR) throw Error(err::FileRead, Why::ScriptCannotRead, {path_, std::strerror(errno)});
    }
    return 0;
}

void ScriptReader::checkUnchanged() const {
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw Error(err::FileRead, Why::ScriptCannotRead, {path_, std::strerror(errno)});
    const auto same = [](const std::timespec& a, const std::timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The change time too: a writer can set the modification time back, but
    // not that one. Deleting the file changes it as well, and leaves the
    // text the run reads as it was.
    const bool sameSize = static_cast<std::uint64_t>(st.st_size) == length_;
    const bool sameModified = same(st.st_mtim, modified_);
    if (sameSize && sameModified && (st.st_nlink == 0 || same(st.st_ctim, changed_))) return;
    Error e(err::FileRead, Why::ScriptChanged,
            {path_, !sameSize ? "size" : !sameModified ? "time" : "inplace", std::to_string(length_),
             std::to_string(st.st_size)});
    e.at(lineNumber_);
    throw e;
}

// Moves the unread rest to the front and reads more; false at end of file
// and where decoding stopped at bytes that are not text.
bool ScriptReader::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (decoder_ != Decoder::None) return fillDecoded();
    // A character cut at the end of the last chunk belongs to the line being read.
    const bool cut = cutAtChunkEnd_;
    checkNextLine_ = checkNextLine_ || cut;
    cutAtChunkEnd_ = false;
    const std::size_t n = readRaw(buf_.data() + end_, buf_.size() - end_);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    checkChunk(buf_.data() + end_, n, cut);
    end_ += n;
    return true;
}

bool ScriptReader::fillDecoded() {
    for (;;) {
        if (bad_) return false;
        const std::size_t made = decoder_ == Decoder::Iconv ? decodeIconv(buf_.data() + end_, buf_.size() - end_)
                                                           : decodeUnicode(buf_.data() + end_, buf_.size() - end_);
        end_ += made;
        if (made > 0) return true;
        if (bad_) return false;
        if (rawEof_) {
            if (rawPos_ < rawEnd_) {
                // The file ends inside a character.
                bad_ = badCut_ = true;
                badBytes_.assign(raw_.data() + rawPos_, rawEnd_ - rawPos_);
                return false;
            }
            if (decoder_ == Decoder::Iconv && iconv_) {
                // Back to the initial shift state; what that writes is text too.
                char* out = buf_.data() + end_;
                std::size_t room = buf_.size() - end_;
                ::iconv(static_cast<iconv_t>(iconv_), nullptr, nullptr, &out, &room);
                const std::size_t flushed = buf_.size() - end_ - room;
                ::iconv_close(static_cast<iconv_t>(iconv_));
                iconv_ = nullptr;
                end_ += flushed;
                if (flushed > 0) return true;
            }
            eof_ = true;
            return false;
        }
        std::memmove(raw_.data(), raw_.data() + rawPos_, rawEnd_ - rawPos_);
        rawEnd_ -= rawPos_;
        rawPos_ = 0;
        const std::size_t n = readRaw(raw_.data() + rawEnd_, raw_.size() - rawEnd_);
        if (n == 0) rawEof_ = true;
        rawEnd_ += n;
    }
}

// Checks UTF-8 a chunk at a time, which is much cheaper than line by line.
// Lines are checked one by one only from a chunk that holds bytes that are
// not UTF-8 on (that finds their line and column), and where a character is
// cut by the chunk's end (its line is checked whole).
void ScriptReader::checkChunk(const char* data, std::size_t size, bool afterCut) {
    if (checkLines_) return;
    // The rest of a character cut by the last chunk's end: checked with its
    // line. Only right after the cut: a later chunk may start a new line.
    std::size_t skip = 0;
    while (afterCut && skip < size && skip < 3 && (static_cast<unsigned char>(data[skip]) & 0xC0) == 0x80)
        ++skip;
    std::size_t length = 0;
    const std::size_t at = invalidUtf8(std::string_view(data + skip, size - skip), &length);
    if (at == std::string::npos) return;
    if (skip + at + length == size) cutAtChunkEnd_ = true;
    else checkLines_ = true;
}

// UTF-16 and UTF-32 to UTF-8. Stops where the output is nearly full, before
// a character whose bytes have not all been read yet, and at a code unit
// that is not text (a lone surrogate, or beyond U+10FFFF).
std::size_t ScriptReader::decodeUnicode(char* out, std::size_t room) {
    const auto* in = reinterpret_cast<const unsigned char*>(raw_.data() + rawPos_);
    const std::size_t avail = rawEnd_ - rawPos_;
    const bool wide = decoder_ == Decoder::Utf32LE || decoder_ == Decoder::Utf32BE;
    const bool big = decoder_ == Decoder::Utf16BE || decoder_ == Decoder::Utf32BE;
    const std::size_t unit = wide ? 4 : 2;
    const auto unitAt = [&](std::size_t i) -> std::uint32_t {
        if (wide)
            return big ? std::uint32_t(in[i]) << 24 | std::uint32_t(in[i + 1]) << 16 | std::uint32_t(in[i + 2]) << 8 | in[i + 3]
                       : std::uint32_t(in[i + 3]) << 24 | std::uint32_t(in[i + 2]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i];
        return big ? std::uint32_t(in[i]) << 8 | in[i + 1] : std::uint32_t(in[i + 1]) << 8 | in[i];
    };
    std::size_t i = 0, o = 0;
    while (avail - i >= unit && room - o >= 4) {
        std::uint32_t cp = unitAt(i);
        std::size_t used = unit;
        if (cp < 0x80) {
            out[o++] = static_cast<char>(cp);
            i += unit;
            continue;
        }
        if (!wide && cp >= 0xD800 && cp <= 0xDBFF) {
            if (avail - i < 4) break;  // its second half is still to be read
            const std::uint32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                bad_ = true;
                badBytes_.assign(reinterpret_cast<const char*>(in + i), 2);
                break;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            used = 4;
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            bad_ = true;
            badBytes_.assign(reinterpret_cast<const char*>(in + i), unit);
            break;
        }
        o += putUtf8(out + o, cp);
        i += used;
    }
    rawPos_ += i;
    return o;
}

std::size_t ScriptReader::decodeIconv(char* out, std::size_t room) {
    if (!iconv_) return 0;  // flushed and closed at the end of the file
    char* in = raw_.data() + rawPos_;
    std::size_t inLeft = rawEnd_ - rawPos_;
    char* o = out;
    std::size_t oLeft = room;
    const std::size_t r = ::iconv(static_cast<iconv_t>(iconv_), &in, &inLeft, &o, &oLeft);
    if (r == static_cast<std::size_t>(-1) && errno == EILSEQ) {
        bad_ = true;
        badBytes_.assign(in, 1);
    }
    // E2BIG: the rest comes with the next call; EINVAL: a character is cut
    // at the end of what has been read, and more bytes complete it.
    rawPos_ = static_cast<std::size_t>(in - raw_.data());
    return room - oLeft;
}

bool ScriptReader::atEnd() {
    return pos_ >= end_ && !fill() && !bad_;
}

std::string_view ScriptReader::next() {
    line_.clear();
    ++lineNumber_;
    inLine_ = true;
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
            if (hit) mode_ = *hit == '\n' ? Mode::LF : Mode::CR;
        }
        if (!hit) {
            line_.append(begin, avail);
            pos_ = end_;
            if (!fill()) {
                if (bad_) notText(countChars(line_) + 1, badBytes_);
                break;
            }
            continue;
        }
        line_.append(begin, static_cast<std::size_t>(hit - begin));
        pos_ += static_cast<std::size_t>(hit - begin) + 1;
        if (*hit == '\r' && (pos_ < end_ || fill()) && buf_[pos_] == '\n') ++pos_;
        break;
    }
    if (decoder_ == Decoder::None && (checkLines_ || checkNextLine_)) {
        checkNextLine_ = false;
        std::size_t length = 0;
        const std::size_t at = invalidUtf8(line_, &length);
        if (at != std::string::npos)
            notText(countChars(std::string_view(line_).substr(0, at)) + 1, std::string_view(line_).substr(at, length));
    }
    inLine_ = false;
    return line_;
}

// Stops the run at the current line: what it holds so far in line_, the
// bytes that are not text, where they are, and what to do about it.
void ScriptReader::notText(std::size_t column, std::string_view bytes) const {
    const std::string shown = hexBytes(bytes);
    std::string excerpt = printableHead(line_, kExcerptChars);
    if (decoder_ != Decoder::None && countChars(line_) <= kExcerptChars) excerpt += shown + "...";
    Error e(fromMark_ ? err::NotTextMarked : err::NotText, fromMark_ ? Why::NotTextMarked : Why::NotText,
            {std::to_string(column), shown, encoding_, badCut_ ? "cut" : bytes.size() == 1 ? "one" : "many",
             decoder_ == Decoder::None && encoding_ == "UTF-8" ? "utf8" : ""});
    e.at(lineNumber_, excerpt);
    throw e;
}

}  // namespace dbgen
