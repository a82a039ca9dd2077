// The commit and what the run finds out about it when it fails.
#include "generation/Generation.h"

#include <optional>

namespace dbgen {

// The last moment an Abort can stop the run: after it, the commit is under
// way. A front end's question open now is answered first.
bool Generation::beginCommit() {
    std::unique_lock<std::mutex> lock(controlMutex_);
    controlChanged_.wait(lock, [this] { return holds_ == 0; });
    if (abortRequested_ || blnCancel) return false;
    control_.phase = RunPhase::Committing;
    lock.unlock();
    fe_.commitUnderWay();
    return true;
}

// A commit that reports an error may have happened all the same (the
// driver or the link failed after the database committed), or not. The run
// asks the database, on its own connection where that still works and
// otherwise on a new one, and tells the user the outcome it found; where the
// database cannot tell, the outcome is unknown, never "rolled back".
void Generation::commitRun() {
    proveBeforeCommit();
    const std::string token = cnnDB->CommitToken();  // a failure here leaves nothing committed
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        control_.outcomeQuery = cnnDB->OutcomeQuery(token);
    }
    const bool clusterNode = cnnDB->ClusterNode();  // the node may be gone when it matters
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        control_.clusterNode = clusterNode;
    }
    if (!beginCommit()) {
        cnnDB->RollbackTrans();
        return;
    }
    struct Done {
        Generation& g;
        ~Done() { g.endCommitting(); }
    } done{*this};
    try {
        cnnDB->CommitTrans();
        setPhase(RunPhase::Committed);
        return;
    } catch (const Error& e) {
        const bool lost = e.number() == err::ConnectionLost;
        run_.connectionLost = lost;
        intTransOpen = 0;  // ended below, or the database's to end
        const Connection::Outcome outcome = askCommitOutcome(token, e, lost);
        if (outcome == Connection::Outcome::Committed) {
            run_.told.commitError = e;
            setPhase(RunPhase::Committed);
            return;
        }
        if (outcome == Connection::Outcome::RolledBack) {
            throw Error(e.number(), lost ? Why::CommitLostFoundRolledBack : Why::CommitFoundRolledBack)
                .wrap(e)
                .diagnosticOf(e);
        }
        run_.told.commitError = e;
        setPhase(RunPhase::CommitUnknown);
    }
}

Connection::Outcome Generation::askCommitOutcome(const std::string& token, const Error& commitError, bool lost) {
    using Outcome = Connection::Outcome;
    if (!cnnDB->TransactionIntact()) {
        // The error says the database committed nothing; what it left open ends now.
        if (!lost) {
            try {
                cnnDB->RollbackTrans();
            } catch (const Error&) {
            }
        }
        return Outcome::RolledBack;
    }
    if (!lost) {
        try {
            Outcome here = cnnDB->CommitOutcome(token);
            if (here == Outcome::Unknown && cnnDB->TransactionOpen() == std::optional<bool>(true)) here = Outcome::Open;
            if (here == Outcome::Open) {
                // The commit never took place: the run ends it the usual way.
                cnnDB->RollbackTrans();
                return Outcome::RolledBack;
            }
            if (here != Outcome::Unknown) return here;
            // A transaction the database no longer runs but still names to
            // this connection (an error state) ends now, so that a new
            // connection finds it decided.
            if (!token.empty()) cnnDB->RollbackTrans();
        } catch (const Error&) {
            // the connection cannot answer: a new one may
        }
    }
    if (!token.empty()) {
        try {
            std::unique_ptr<Connection> asker = factory_();
            asker->Open(trimmedBlanks(request_.source), trimmedBlanks(request_.user), trimmedBlanks(request_.password));
            const Outcome there = asker->CommitOutcome(token);
            if (there == Outcome::Committed || there == Outcome::RolledBack) return there;
        } catch (const Error&) {
            // unreachable now
        }
    }
    // Words that say the database ended the transaction itself: a
    // serialization failure or deadlock (class 40), or a deferred constraint
    // that failed at the commit (class 23).
    const std::string& state = commitError.sqlState();
    if (state.rfind("40", 0) == 0 || state.rfind("23", 0) == 0) return Outcome::RolledBack;
    return Outcome::Unknown;
}

}  // namespace dbgen
