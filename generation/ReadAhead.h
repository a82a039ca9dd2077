#pragma once
// The script's lines read, gathered into items and checked on a thread of
// their own, ahead of the run: the run's thread then mostly waits for the
// database, and the reading costs no time of the run's own.
#include "db/Dialect.h"
#include "script/LineLexer.h"
#include "script/ScriptReader.h"
#include "script/Statements.h"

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

    // The dialect must be one no line changes.
    ReadAhead(ScriptReader& file, ScriptFormat format, const SqlDialect& dialect, JoinKinds joins);
    ~ReadAhead();  // stops the reading and waits for its thread
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk, waiting for it; the chunk with `last` ends the script.
    Chunk next();

private:
    void read();
    bool put(Chunk&& chunk);

    ScriptReader& file_;
    ScriptFormat format_;
    SqlDialect dialect_;
    JoinKinds joins_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> ready_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace dbgen
