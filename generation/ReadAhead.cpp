/*
 * A thread started in the constructor reads the file, gathers its lines into items, checks each
 * statement and copies the item's text into its chunk's own string. Full chunks go through ready_,
 * which is guarded by mutex_ and changed_ and holds at most kChunksAhead of them, to next() on the
 * run's thread, in order. A dialect change passes from readAs to the reader through nextDialect_
 * under the lock and the nextReading_ counter. The destructor sets stop_ and joins the thread.
 */
#include "generation/ReadAhead.h"

#include <algorithm>
#include <utility>

namespace dbgen {
namespace {

// Large enough that the hand-over costs nothing per line; a few chunks ahead
// bound the memory. The first is one item, and they double from there: a
// run waited for the whole of a short script of long lines to be read and
// checked before its first line went.
constexpr std::size_t kChunkItems = 256;
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kFirstChunkBytes = 16 << 10;
constexpr std::size_t kChunksAhead = 4;

}  // namespace

ReadAhead::ReadAhead(ScriptReader& file, ScriptFormat format, const SqlDialect& dialect, JoinKinds joins)
    : file_(file), format_(format), joins_(joins), dialect_(dialect) {
    thread_ = std::thread([this] { read(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is set under the lock so that a put waiting for room sees it, returns false and
        // lets read end before the join.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool ReadAhead::put(Chunk&& chunk) {
    // The views are made once the text no longer moves.
    for (std::size_t i = 0; i < chunk.items.size(); ++i) {
        const Chunk::Span& s = chunk.spans[i];
        // Spans hold offsets while add still appends, which can move the string's buffer; the
        // views are built only now.
        chunk.items[i].item.text = std::string_view(*chunk.text).substr(s.textAt, s.textSize);
        chunk.items[i].item.table = std::string_view(*chunk.text).substr(s.tableAt, s.tableSize);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The reader blocks while four chunks wait, which bounds memory.
    changed_.wait(lock, [this] { return stop_ || ready_.size() < kChunksAhead; });
    if (stop_) return false;
    ready_.push_back(std::move(chunk));
    lock.unlock();
    changed_.notify_all();
    return true;
}

ReadAhead::Chunk ReadAhead::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    Chunk chunk = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    // This wakes a reader that may be waiting in put for room.
    changed_.notify_all();
    return chunk;
}

void ReadAhead::readAs(const SqlDialect& dialect, std::uint64_t reading) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextDialect_ = dialect;
    // The release store follows the write of nextDialect_, so a reader that sees the new number
    // copies the new dialect under the lock.
    nextReading_.store(reading, std::memory_order_release);
}

void ReadAhead::read() {
    StatementGatherer items(format_);
    double progress = 0;
    Chunk chunk;
    const auto add = [&](const ScriptItem& item) {
        // The lock is taken only when the version changed, so most items are added without it.
        if (const std::uint64_t r = nextReading_.load(std::memory_order_acquire); r != reading_) {
            std::lock_guard<std::mutex> lock(mutex_);
            dialect_ = nextDialect_;
            reading_ = nextReading_.load(std::memory_order_relaxed);
        }
        Item out{item, file_.lineNumber(), progress, {}, reading_};
        if (item.kind == LineKind::Statement) out.check = checkLine(item.text, dialect_, joins_);
        std::string& text = *chunk.text;
        // The table text follows the item text directly: "select 1" at 0 gives textAt 0, textSize
        // 8 and tableAt 8.
        chunk.spans.push_back({text.size(), item.text.size(), text.size() + item.text.size(), item.table.size()});
        text.append(item.text).append(item.table);
        chunk.items.push_back(std::move(out));
    };
    // The limits double after each handed-over chunk: 1, 2, 4 up to 256 items, and 16, 32 up to
    // 1024 KiB.
    std::size_t chunkItems = 1, chunkBytes = kFirstChunkBytes;
    try {
        while (!file_.atEnd()) {
            const std::string_view line = file_.next();
            progress += static_cast<double>(countChars(line));
            if (ScriptItem item; items.take(line, file_.lineNumber(), dialect_, &item)) add(item);
            if (chunk.items.size() >= chunkItems || chunk.text->size() >= chunkBytes) {
                // A fresh empty chunk takes the place of the one handed over; false means the
                // reading was stopped.
                if (!put(std::exchange(chunk, Chunk()))) return;
                chunkItems = std::min(chunkItems * 2, kChunkItems);
                chunkBytes = std::min(chunkBytes * 2, kChunkBytes);
            }
        }
        // finish gives back an item still being gathered when the file ended.
        if (ScriptItem item; items.finish(&item)) add(item);
    } catch (...) {
        // The error stands in the chunk after the items read before it.
        chunk.error = std::current_exception();
    }
    // The last chunk is sent even when empty, so that next() learns the script has ended.
    chunk.last = true;
    put(std::move(chunk));
}

}  // namespace dbgen
