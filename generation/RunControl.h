#pragma once
// What the run's worker and the front ends' threads share to steer a run.
#include <atomic>
#include <string>

namespace dbgen {

class Generation;

// A flag of the run that the run alone writes and front ends read, from any
// thread, without a lock.
template <class T>
class RunFlag {
public:
    RunFlag() = default;
    RunFlag(const RunFlag&) = delete;
    RunFlag& operator=(const RunFlag&) = delete;
    operator T() const { return value_.load(); }

private:
    friend class Generation;
    RunFlag& operator=(T v) {
        value_.store(v);
        return *this;
    }
    std::atomic<T> value_{};
};

// Where the run stands with its commit.
enum class RunPhase { BeforeCommit, Committing, Committed, CommitUnknown };

// How a run stands for every thread: its phase, the Abort, and what the
// commit tells. Guarded by one mutex in Generation and made fresh as one
// value for each run.
struct RunControl {
    RunPhase phase = RunPhase::BeforeCommit;
    bool abortPending = false;   // an Abort's rollback is still to do
    bool cancelStarted = false;  // the Abort's cancel of the running statement
    bool cancelDone = false;
    bool inProcess = false;  // the database runs inside the program
    // While or after the commit: the run commits on a cluster node, and the
    // statement that tells the commit's outcome on this database.
    bool clusterNode = false;
    std::string outcomeQuery;
};

}  // namespace dbgen
