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

    Answer askReplace(const ReplaceQuestion& question) override;
    void runBusy() override {}
    void runIdle() override {}
    void replacementFailed(const dbgen::Error& error) override;
    void abortRollbackFailed(const dbgen::Error& error, bool mayKeepPart) override;
    void runFinished(const dbgen::RunOutcome& outcome) override;

    bool waitFinished(int milliseconds);
    // The run's outcome, once waitFinished() said it is over.
    dbgen::RunOutcome outcome() const;
    // Also ends a question waiting at the terminal.
    void setInterrupted();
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
    enum class Severity { Error, Warning };
    void printLineError(const dbgen::Error& e, Severity severity);
    void printCleanUpError(const dbgen::Error& e, bool mayKeepPart);

    std::string script_;
    Replace replace_;
    bool quiet_;
    std::mutex out_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
    dbgen::RunOutcome outcome_;  // under m_
    std::atomic<bool> interrupted_{false}, asking_{false};
    std::atomic<long long> waitedMs_{0};
    int wake_[2] = {-1, -1};  // written on an interrupt, read by a waiting question
};

// The exit status of a run: its outcome, and whether a signal stopped it.
int exitStatus(const dbgen::RunOutcome& outcome, bool interrupted);

// An error's cause at its script line, with what to do about bytes that
// are not text.
std::string scriptCause(const dbgen::Error& e);

// What --statements does, for a line that plainly went on on the next.
extern const char* const kStatementsHint;

// For an unknown data source (IM002): where to find the defined ones; else empty.
std::string dataSourceHint(const dbgen::Error& e);

// Reads a line from the terminal without echo; false without a terminal, or
// when `wake` becomes readable first.
bool readSecretFromTerminal(const std::string& prompt, std::string* out, int wake = -1);

}  // namespace cli
