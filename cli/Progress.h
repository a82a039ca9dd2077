#pragma once
// The run's progress on stderr: an updating line on a terminal ("bar"), a
// line every few seconds for logs ("lines"), or nothing ("none").
#include <cstdint>
#include <mutex>
#include <string>

namespace cli {

// "1 statement", "2 statements".
std::string count(std::uint64_t n, const char* what);

// "m:ss", or "h:mm:ss" from an hour on.
std::string clock(double seconds);

class ProgressLine {
public:
    // option: auto, bar, lines or none; auto is a bar on a terminal.
    ProgressLine(const std::string& option, bool quiet, bool terminal);

    // Where the run stands.
    struct Facts {
        double elapsed = 0;   // seconds since the start
        double working = 0;   // of them, not spent waiting for an answer
        double fraction = 0;  // of the script read
        std::uint64_t line = 0, statements = 0;
    };
    // Draws the line (with output held); hidden: the bar stays off, as while a question waits.
    void update(const Facts& facts, bool hidden, std::mutex& output);

    // To put before a message: erases a bar, which the message then replaces.
    const char* erase() const { return mode_ == "bar" ? "\r\033[K" : ""; }
    // Erases a bar at the end of the run.
    void finish() const;

private:
    std::string mode_;
    double lastLine_ = 0;
};

}  // namespace cli
