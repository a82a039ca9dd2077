#pragma once
// The script's lines read, gathered into items and checked on a thread of
// their own, ahead of the run: the run's thread then mostly waits for the
// database, and the reading costs no time of the run's own.
#include "db/Dialect.h"
#include "script/LineLexer.h"
#include "script/ScriptReader.h"
#include "script/Statements.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dbgen {

class ReadAhead {
public:
    struct Item {
        ScriptItem item;          // its views point into the chunk's text
        std::uint64_t linesRead;  // of the file, once the item was complete
        double progress;          // characters read by then
        LineCheck check;          // a statement's
        std::uint64_t reading;    // the version of the dialect it was checked with
    };
    // Items in the order of the script; an error of the reading stands
    // after the items before it, as it would have come.
    struct Chunk {
        std::vector<Item> items;
        std::exception_ptr error;
        bool last = false;

    private:
        friend class ReadAhead;
        // Where the views point: it stays put when the chunk moves.
        std::unique_ptr<std::string> text = std::make_unique<std::string>();
        struct Span {
            std::size_t textAt, textSize, tableAt, tableSize;
        };
        std::vector<Span> spans;
    };

    // In the statements format the dialect must be one no line changes: the
    // statements' ends rest on it.
    ReadAhead(ScriptReader& file, ScriptFormat format, const SqlDialect& dialect, JoinKinds joins);
    ~ReadAhead();  // stops the reading and waits for its thread
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk, waiting for it; the chunk with `last` ends the script.
    Chunk next();
    // A line changed how the database reads text: lines read from now on are
    // checked with this, version `reading`; those read before are the caller's to check again.
    void readAs(const SqlDialect& dialect, std::uint64_t reading);

private:
    void read();
    bool put(Chunk&& chunk);

    ScriptReader& file_;
    ScriptFormat format_;
    JoinKinds joins_;
    SqlDialect dialect_;  // the reader's; a new one waits in next_
    std::uint64_t reading_ = 0;
    SqlDialect nextDialect_;  // under mutex_
    std::atomic<std::uint64_t> nextReading_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> ready_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace dbgen
