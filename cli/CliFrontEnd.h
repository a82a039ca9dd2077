#pragma once
// The run's questions and messages on a terminal or in a log: errors on
// stderr in the form editors and CI logs point at (SCRIPT:LINE: error: ...),
// the replacement question answered by an option or at the terminal.
#include "generation/FrontEnd.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>

namespace cli {

enum class Replace { Unset, Ask, Yes, No };

class CliFrontEnd final : public dbgen::FrontEnd {
public:
    CliFrontEnd(std::string scriptName, Replace replace, bool quiet);
    ~CliFrontEnd() override;

    // The script line being run, for messages that arise outside an error.
    std::function<std::uint64_t()> currentLine;

    Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) override;
    Answer askReplace(const std::string& table, const std::string& prompt) override;
    void runBusy() override { began_ = true; }
    void runIdle() override {}
    void runFinished() override;
    void reportError(const dbgen::Error& error, ErrorKind kind) override;

    bool waitFinished(int milliseconds);
    // What happened, for the exit code.
    bool failed() const { return failed_; }
    bool cleanupFailed() const { return cleanupFailed_; }
    bool stoppedAtQuestion() const { return stoppedAtQuestion_; }
    bool commitUnknown() const { return commitUnknown_; }
    // Also ends a question waiting at the terminal.
    void setInterrupted();
    // The run's transaction was begun: something ran and was committed or rolled back.
    bool began() const { return began_; }
    // Time spent waiting for the user's answers at the terminal.
    double secondsWaited() const { return waitedMs_ / 1000.0; }

    // Serializes everything written to stderr (the progress line too).
    std::mutex& outputMutex() { return out_; }
    // Set while the terminal waits for an answer: no progress line then.
    bool asking() const { return asking_; }

private:
    std::string at() const;
    // With the output lock held.
    void noTerminalToAsk(const std::string& table, const char* option);

    std::string script_;
    Replace replace_;
    bool quiet_;
    std::mutex out_;
    std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::atomic<bool> failed_{false}, cleanupFailed_{false}, stoppedAtQuestion_{false};
    std::atomic<bool> interrupted_{false}, asking_{false}, began_{false}, commitUnknown_{false};
    std::atomic<long long> waitedMs_{0};
    int wake_[2] = {-1, -1};  // written on an interrupt, read by a waiting question
    int skips_ = 0;  // OK messages still to come that repeat what reportError printed
};

// An error's cause at its script line, with what to do about bytes that
// are not text.
std::string scriptCause(const dbgen::Error& e);

// For an unknown data source (IM002): where to find the defined ones; else empty.
std::string dataSourceHint(const std::string& errorDescription);

// Reads a line from the terminal without echo; false without a terminal, or
// when `wake` becomes readable first.
bool readSecretFromTerminal(const std::string& prompt, std::string* out, int wake = -1);

}  // namespace cli
