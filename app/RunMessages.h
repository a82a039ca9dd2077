#pragma once
// The run's events in the window's words: each becomes a message box (a
// question for the replacement), asked in turn on the run's thread. No Qt
// here, so the engine's tests read the same words the window shows.
#include "generation/FrontEnd.h"
#include "words/Words.h"

#include <string>
#include <vector>

class MessageFrontEnd : public dbgen::FrontEnd {
public:
    enum class Buttons { Ok, YesNo };

    // A modal question or message; an empty title means the program's title.
    // Blocks until answered.
    virtual Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) = 0;
    // The outcome's messages are answered; the front end's finishing steps follow.
    virtual void afterRun() = 0;

    Answer askReplace(const ReplaceQuestion& question) override;
    void replacementFailed(const dbgen::Error& error) override;
    void runFinished(const dbgen::RunOutcome& outcome) override;
};

// The message boxes that tell a run's outcome, in the order they are shown.
std::vector<dbgen::FailureMessage> outcomeMessages(const dbgen::RunOutcome& outcome);
