// The run's control between its worker and the front ends' threads: start
// and end, the front end's holds, the Abort, the connection's lifetime, and
// the phase the commit is in.
#include "generation/Generation.h"

#include <chrono>
#include <utility>

namespace dbgen {

Generation::Generation(ConnectionFactory factory, FrontEnd& frontEnd)
    : factory_(std::move(factory)), fe_(frontEnd) {}

Generation::~Generation() {
    if (thread_.joinable()) {
        requestAbort();
        thread_.join();
    }
    if (canceller_.joinable()) canceller_.join();
}

void Generation::start(RunRequest request) {
    join();
    request_ = std::move(request);
    run_ = RunState{};
    resetShared();
    thread_ = std::thread([this] { work(); });
}

// What other threads read of a run, back to its state before any run; only
// here, while no worker runs.
void Generation::resetShared() {
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        control_ = RunControl{};
        abortRequested_ = false;
    }
    intTransOpen = 0;
    blnReplaceAll = false;
    blnCancel = false;
    linesRead_ = 0;
    statements_ = 0;
    batches_ = 0;
}

void Generation::join() {
    if (thread_.joinable()) thread_.join();
    if (canceller_.joinable()) canceller_.join();  // the worker has released the connection: it is done
}

bool Generation::requestAbort() {
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        if (control_.phase == RunPhase::Committing || control_.phase == RunPhase::Committed) return false;
        blnCancel = true;
        abortRequested_ = true;
        control_.abortPending = true;
        if (control_.cancelStarted) return true;
        control_.cancelStarted = true;
    }
    // A driver's cancel may itself wait on a server that does not answer:
    // the caller (the window, the command line) waits for it only a while.
    // Normally it is done at once, and no later statement starts.
    canceller_ = std::thread([this] {
        {
            std::lock_guard<std::mutex> lock(connMutex_);
            if (cnnDB) cnnDB->Cancel();
        }
        {
            std::lock_guard<std::mutex> lock(controlMutex_);
            control_.cancelDone = true;
        }
        controlChanged_.notify_all();
    });
    std::unique_lock<std::mutex> lock(controlMutex_);
    controlChanged_.wait_for(lock, std::chrono::milliseconds(500), [this] { return control_.cancelDone; });
    return true;
}

Generation::Hold& Generation::Hold::operator=(Hold&& o) noexcept {
    if (this != &o) {
        release();
        g_ = o.g_;
        o.g_ = nullptr;
    }
    return *this;
}

void Generation::Hold::release() {
    if (g_) g_->releaseHold();
    g_ = nullptr;
}

Generation::Hold Generation::hold() {
    std::lock_guard<std::mutex> lock(controlMutex_);
    ++holds_;
    return Hold(this);
}

void Generation::releaseHold() {
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        --holds_;
    }
    controlChanged_.notify_all();
}

void Generation::waitWhileHeld() {
    std::unique_lock<std::mutex> lock(controlMutex_);
    controlChanged_.wait(lock, [this] { return holds_ == 0; });
}

// A line boundary: the front end's question first, then an Abort's rollback.
void Generation::checkpoint() {
    bool rollback;
    {
        std::unique_lock<std::mutex> lock(controlMutex_);
        controlChanged_.wait(lock, [this] { return holds_ == 0; });
        rollback = std::exchange(control_.abortPending, false);
    }
    if (rollback) abortRollback();
}

bool Generation::connectionReleased() const {
    std::lock_guard<std::mutex> lock(connMutex_);
    return cnnDB == nullptr;
}

void Generation::setConnection(std::unique_ptr<Connection> c) {
    std::unique_ptr<Connection> old;
    {
        std::lock_guard<std::mutex> lock(connMutex_);
        old = std::move(cnnDB);
        cnnDB = std::move(c);
        if (cnnDB && abortRequested_) cnnDB->Cancel();
    }
    old.reset();  // release outside the lock: it may talk to the server
}

RunPhase Generation::phase() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    return control_.phase;
}

void Generation::setPhase(RunPhase phase) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    control_.phase = phase;
}

// The commit returned or failed: a commit that told no outcome is over,
// and an Abort may come in again.
void Generation::endCommitting() {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (control_.phase == RunPhase::Committing) control_.phase = RunPhase::BeforeCommit;
}

std::string Generation::outcomeQuery() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    return control_.outcomeQuery;
}

bool Generation::clusterNode() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    return control_.clusterNode;
}

bool Generation::databaseInProcess() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    return control_.inProcess;
}

}  // namespace dbgen
