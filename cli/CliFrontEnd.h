#pragma once
// The run's questions and messages on a terminal or in a log: errors on
// stderr in the form editors and CI logs point at (SCRIPT:LINE: error: ...),
// the replacement question answered by an option or at the terminal.
#include "generation/FrontEnd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace cli {

enum class Replace { Unset, Ask, Yes, No };

class CliFrontEnd final : public dbgen::FrontEnd {
public:
    CliFrontEnd(std::string scriptName, Replace replace, bool quiet);
    ~CliFrontEnd() override;

    Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) override;
    Answer askReplace(const std::string& table, const std::string& prompt) override;
    void runBusy() override {}
    void runIdle() override {}
    void runFinished() override;
    void reportError(const dbgen::Error& error, ErrorKind kind) override;

    bool waitFinished(int milliseconds);
    // What happened, for the exit code.
    bool failed() const { return failed_; }
    bool cleanupFailed() const { return cleanupFailed_; }
    bool stoppedAtQuestion() const { return stoppedAtQuestion_; }
    // Also ends a question waiting at the terminal.
    void setInterrupted();

    // Serializes everything written to stderr (the progress line too).
    std::mutex& outputMutex() { return out_; }
    // Set while the terminal waits for an answer: no progress line then.
    bool asking() const { return asking_; }

private:
    std::string script_;
    Replace replace_;
    bool quiet_;
    std::mutex out_;
    std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::atomic<bool> failed_{false}, cleanupFailed_{false}, stoppedAtQuestion_{false};
    std::atomic<bool> interrupted_{false}, asking_{false};
    int wake_[2] = {-1, -1};  // written on an interrupt, read by a waiting question
    int skips_ = 0;  // OK messages still to come that repeat what reportError printed
};

// Reads a line from the terminal without echo; false without a terminal, or
// when `wake` becomes readable first.
bool readSecretFromTerminal(const std::string& prompt, std::string* out, int wake = -1);

}  // namespace cli
