#pragma once
// One generation run: connect, run every statement line of the script in one
// transaction, make room for tables on the user's consent, stop on Abort,
// and fail cleanly. The run works on a thread of its own; the front end that
// started it asks and shows through FrontEnd and reads progress from here.
#include "db/Connection.h"
#include "db/Error.h"
#include "generation/FrontEnd.h"
#include "generation/RunControl.h"
#include "generation/TableChanges.h"
#include "script/Statements.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dbgen {

class ScriptReader;

struct RunRequest {
    std::string source, user, password;  // as typed: the run trims their blanks
    std::string scriptPath;              // bytes, as given
    // Send consecutive statement lines together where the connection allows
    // it (DBGEN_NO_PIPELINE in the environment turns it off).
    bool pipeline = std::getenv("DBGEN_NO_PIPELINE") == nullptr;
    // The encoding of a script without a byte-order mark (a name iconv knows);
    // empty: UTF-8.
    std::string encoding = {};
    // One statement per line, or statements that end with ';' over lines.
    ScriptFormat format = ScriptFormat::Lines;
    // A trial: the whole script in its transaction, rolled back at the end
    // instead of committed; refused where table changes commit by themselves.
    bool trial = false;
};

class Generation {
public:
    Generation(ConnectionFactory factory, FrontEnd& frontEnd);
    ~Generation();  // a run still going is aborted and waited for
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    // Starts a run on the worker thread; only when none is active.
    void start(RunRequest request);
    // Waits until the worker has ended (it calls runFinished() last).
    void join();
    bool active() const { return thread_.joinable(); }

    // Abort's Yes, from any thread: the run stops before its next line, a
    // running statement is cancelled, and the transaction is rolled back.
    // False, and nothing done, once the commit is under way or done: it
    // cannot be stopped, and the run tells its outcome when it has one.
    bool requestAbort();
    // The COMMIT is in flight (from any thread).
    bool committing() const { return phase() == RunPhase::Committing; }
    // The last run lost its connection during the commit and could not
    // find out whether it committed.
    bool commitOutcomeUnknown() const { return phase() == RunPhase::CommitUnknown; }
    // While or after the commit: the statement that tells its outcome on
    // this database, or empty (from any thread).
    std::string outcomeQuery() const;
    // While or after the commit: the run commits on a node of a cluster,
    // whose primary component, not the node, tells the outcome (from any thread).
    bool clusterNode() const;

    // While a Hold lives no script line starts, nothing is committed and the
    // run asks nothing: the front end's own question is answered first.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(Generation* g) : g_(g) {}
        Hold(Hold&& o) noexcept : g_(o.g_) { o.g_ = nullptr; }
        Hold& operator=(Hold&& o) noexcept;
        ~Hold() { release(); }
        void release();

    private:
        Generation* g_ = nullptr;
    };
    Hold hold();

    // Characters of the lines run so far against the file's length in bytes.
    double progressValue() const { return progressValue_.load(std::memory_order_relaxed); }
    double progressMax() const { return progressMax_.load(std::memory_order_relaxed); }
    bool connectionReleased() const;
    // The run's database runs inside the program (SQLite): no server.
    bool databaseInProcess() const;
    // Line number being run (0 before the first line).
    std::uint64_t linesRead() const { return linesRead_.load(std::memory_order_relaxed); }
    std::uint64_t statementsRun() const { return statements_.load(std::memory_order_relaxed); }
    // Calls that carried several statement lines, in the last run.
    std::uint64_t batchesSent() const { return batches_.load(std::memory_order_relaxed); }
    // The last run ended with a commit.
    bool committed() const { return phase() == RunPhase::Committed; }

    // Lines the first call of a run may carry; later calls grow while they
    // are quick and shrink when a line is slow.
    static constexpr std::size_t kFirstCallLines = 4;

    // Run state: written by the run alone (from start() to the end of its
    // thread, and by requestAbort()); front ends only read it.
    RunFlag<std::int16_t> intTransOpen;
    RunFlag<bool> blnReplaceAll;
    RunFlag<bool> blnCancel;

private:
    void work();
    // The parts of a run, in order.
    void openConnection(const RunRequest& r);
    void runScript(ScriptReader& file, bool pipeline, ScriptFormat format);
    void runReadAhead(ScriptReader& file, ScriptFormat format, JoinKinds joins);
    // checked: the line's check, made ahead; otherwise it is made here.
    void runItem(const ScriptItem& item, double progress, const SqlDialect& dialect, JoinKinds joins,
                 const LineCheck* checked = nullptr);
    void runOrJoinStatement(std::string_view line, std::uint64_t lineNumber, double progress,
                            const SqlDialect& dialect, const LineCheck& check);
    void endTransaction();
    void closeConnection();
    void resetShared();
    void ReplaceExistingTable(const std::string& name, std::uint64_t lineNumber, std::string_view line);
    void dropStar(const std::string& name);
    void checkpoint();
    void waitWhileHeld();
    void abortRollback();
    void releaseHold();
    RunOutcome outcomeOfRun() const;
    void failRun(const Error& e, std::unique_ptr<ScriptReader>& file);
    // rowChangesOnly: the line cannot commit by itself, so the database is not asked.
    void runStatement(std::string_view line, std::uint64_t lineNumber, const LineCheck& check, bool mayRunRoutine);
    bool markedTransactionEnded(bool lineFailed);
    bool workSinceLastLook(std::uint64_t statements) const;
    void sendPending();
    void countStatements(std::size_t n);
    [[noreturn]] void replayAlone(const Error& callError, std::size_t from, std::size_t to);
    Error atLines(const Error& e, std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) const;
    void undoable(const std::string& sql, RowLimit limit, bool changesTables);
    void setConnection(std::unique_ptr<Connection> c);
    bool beginCommit();
    void endCommitting();
    RunPhase phase() const;
    void setPhase(RunPhase phase);
    void commitRun();
    Connection::Outcome askCommitOutcome(const std::string& token, const Error& commitError, bool lost);

    ConnectionFactory factory_;
    FrontEnd& fe_;
    RunRequest request_;
    std::thread thread_;

    std::unique_ptr<Connection> cnnDB;
    mutable std::mutex connMutex_;  // cnnDB's lifetime against the Abort's cancel

    // The run's control: never held while the database is asked anything.
    mutable std::mutex controlMutex_;
    std::condition_variable controlChanged_;
    RunControl control_;
    int holds_ = 0;  // the front end's, not a run's: they outlive a run
    // An Abort came in this run: written under controlMutex_, read by the
    // run without it.
    RunFlag<bool> abortRequested_;
    std::thread canceller_;  // the Abort's cancel of the running statement

    void noteSelfCommit(std::uint64_t lineNumber, bool lineFailed, bool lineCommits = false, bool endedInside = false);
    Error endedByLines(const Error& e, std::uint64_t lineNumber);
    void proveBeforeCommit();
    void collectKeptChanges();
    void listReached();

    // Statement lines waiting to be sent together.
    struct PendingLine {
        std::string text;
        std::uint64_t number;
        double progress;  // the progress bar once this line has run
        bool tableStatement;  // one the database commits by itself, in a call of such lines
    };
    // Databases that commit table changes on their own: what they kept, from
    // the catalog's tables at the start and at the end, and the last line
    // after which the database had committed by itself.
    struct Kept {
        bool tableChangesKept = false;  // the database commits table changes by itself
        std::vector<TableChange> changes;
        Catalog tablesAtStart;  // of the schemas listed so far, each before a line reached it
        std::set<std::string> listedSchemas;
        bool tablesListed = false;
        TableReaches reach;  // what the run's statements and drops could have changed
        std::optional<Error> listError;
        std::uint64_t committedThrough = 0;
        // What the last look at the database found: its transaction open,
        // and the statements run by then. A transaction it no longer holds
        // was committed by it only if there was work in it, or the line
        // itself is one the database commits (a table statement).
        bool openAtLastLook = false;
        std::uint64_t statementsAtLastLook = 0;
        // The line the last look came after, and the last line that ran:
        // lines between them were not looked at one by one.
        std::uint64_t lineAtLastLook = 0;
        std::uint64_t lastLineRun = 0;
    };
    // What only the worker reads and writes, made fresh for each run.
    struct RunState {
        std::vector<PendingLine> pending;
        std::size_t pendingBytes = 0;
        std::size_t callBytes = 0;  // the connection's own limit of a call (0: none)
        double pendingProgress = 0;  // once the waiting lines have run
        std::size_t callLines = kFirstCallLines;
        bool began = false;           // the run's transaction was begun
        bool connectionLost = false;  // during the commit: the connection is not closed, only released
        bool stoppedAtQuestion = false;  // a replacement was answered No
        std::uint64_t statementCount = 0;  // published in statements_
        ScriptFormat format = ScriptFormat::Lines;
        bool trial = false;
        bool trialRan = false;  // the whole script ran, and was rolled back as asked
        Kept kept;
        RunOutcome told;              // what the run found out on its way: its errors, the commit's error
    };
    RunState run_;
    void fitCallToTime(std::chrono::steady_clock::duration took, std::size_t lines);

    std::atomic<double> progressValue_{0}, progressMax_{100};
    std::atomic<std::uint64_t> linesRead_{0}, statements_{0}, batches_{0};
};

// The text without its leading and trailing blanks (tabs stay).
std::string trimmedBlanks(const std::string& text);

// "Line 42: create tabel Salesdim3 (...: <description>"
Error atLine(const Error& e, std::uint64_t line, std::string_view text);

}  // namespace dbgen
