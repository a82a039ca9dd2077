/*
 * Formats counts and durations, and draws the run's progress on stderr in a mode fixed at
 * construction. In "bar" mode it rewrites one line in place with a carriage return and an
 * erase-line escape; in "lines" mode it prints a whole line at most every five seconds; in "none"
 * mode it prints nothing. update() holds the caller's output mutex while writing, so its text
 * never interleaves with other messages.
 */
#include "cli/Progress.h"

#include <cstdio>

namespace cli {

std::string count(std::uint64_t n, const char* what) {
    return std::to_string(n) + ' ' + what + (n == 1 ? "" : "s");
}

std::string clock(double seconds) {
    // Rounds to the nearest second: 59.6 becomes 60, shown as "1:00", and 3599.5 becomes
    // "1:00:00".
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

ProgressLine::ProgressLine(const std::string& option, bool quiet, bool terminal)
    : mode_(quiet ? "none" : option) {
    // Quiet has already forced "none", so "auto" is resolved only when progress is wanted.
    if (mode_ == "auto") mode_ = terminal ? "bar" : "lines";
}

void ProgressLine::update(const Facts& f, bool hidden, std::mutex& output) {
    const double t = f.elapsed;
    const double fraction = f.fraction;
    const double working = f.working;
    // The rate is taken over working time, so time spent waiting for an answer does not lower it.
    const double rate = working > 0 ? static_cast<double>(f.statements) / working : 0;
    // Extrapolates from the work done so far: 30 s of work at 0.25 gives 120 − 30 = 90 s, shown as
    // "1:30". At or below 1% the estimate is shown as "?".
    const std::string left = fraction > 0.01 ? clock(working / fraction - working) : "?";
    if (mode_ == "bar" && !hidden) {
        std::lock_guard<std::mutex> lock(output);
        std::fprintf(stderr, "\r\033[K%3.0f%%  line %llu  %.0f statements/s  %s elapsed  %s left", fraction * 100,
                     static_cast<unsigned long long>(f.line), rate, clock(t).c_str(), left.c_str());
        std::fflush(stderr);
    } else if (mode_ == "lines" && t - lastLine_ >= 5) {
        lastLine_ = t;
        std::lock_guard<std::mutex> lock(output);
        std::fprintf(stderr, "dbgeneration-cli: %.0f%%, line %llu, %.0f statements/s, %s elapsed, %s left\n",
                     fraction * 100, static_cast<unsigned long long>(f.line), rate, clock(t).c_str(), left.c_str());
    }
}

void ProgressLine::finish() const {
    if (mode_ == "bar") std::fprintf(stderr, "\r\033[K");
}

}  // namespace cli
