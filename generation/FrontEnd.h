#pragma once
// What a run needs from whoever started it: the window or the command line.
// Every call comes from the run's worker thread.
#include <string>

namespace dbgen {

class Error;

class FrontEnd {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };
    virtual ~FrontEnd() = default;

    // A modal question or message; an empty title means the program's title.
    // Blocks until answered. A question the front end drops (it is closing,
    // or the run was aborted while the question waited) answers No.
    virtual Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) = 0;
    // The replacement question for an existing table: a Yes/No box with no
    // title of its own unless the front end answers it another way.
    virtual Answer askReplace(const std::string& /*table*/, const std::string& prompt) {
        return ask("", prompt, Buttons::YesNo);
    }
    // The transaction is open: progress shown, Abort offered, busy pointer.
    virtual void runBusy() = 0;
    // The transaction is over: progress hidden, Abort withdrawn, normal pointer.
    virtual void runIdle() = 0;
    // The run has released everything; the front end's finishing steps follow.
    virtual void runFinished() = 0;

    // Before the message that tells of it: the error that stopped the run,
    // one that a table replacement showed before going on, or a failed step
    // of the clean-up: CleanUp where the database may then hold part of the
    // run (it commits table changes by itself), CleanUpDiscarded where it
    // never keeps a transaction that was not committed; or a commit whose
    // outcome is unknown.
    enum class ErrorKind { Run, Replacement, CleanUp, CleanUpDiscarded, CommitUnknown };
    virtual void reportError(const Error& /*error*/, ErrorKind /*kind*/) {}
};

}  // namespace dbgen
