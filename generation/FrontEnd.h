#pragma once
// What a run tells whoever started it (the window or the command line), as
// facts: each front end words them itself. Every call comes from the run's
// worker thread.
#include "generation/RunOutcome.h"

#include <string>

namespace dbgen {

class Error;

class FrontEnd {
public:
    enum class Answer { Ok, Yes, No };
    virtual ~FrontEnd() = default;

    // A table directive found its table: replace it and its dimension tables?
    // Blocks until answered. A question the front end drops (it is closing,
    // or the run was aborted while the question waited) answers No.
    struct ReplaceQuestion {
        std::string table;
        bool undoable = true;  // false where the database commits the drops by itself
    };
    virtual Answer askReplace(const ReplaceQuestion& question) = 0;

    // The transaction is open: progress shown, Abort offered, busy pointer.
    virtual void runBusy() = 0;
    // The transaction is over: progress hidden, Abort withdrawn, normal pointer.
    virtual void runIdle() = 0;
    // The commit has started; nothing stops it now.
    virtual void commitUnderWay() {}
    // A table replacement failed (the error at its line) and the run goes on:
    // told before it does. Blocks until acknowledged.
    virtual void replacementFailed(const Error& error) = 0;
    // Abort's own rollback failed, now; the outcome tells it again at the end.
    virtual void abortRollbackFailed(const Error& /*error*/, bool /*mayKeepPart*/) {}
    // The run has released everything: its outcome, once and last.
    virtual void runFinished(const RunOutcome& outcome) = 0;
};

}  // namespace dbgen
