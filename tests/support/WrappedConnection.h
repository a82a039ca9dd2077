#pragma once
// The real connection with hooks around it, for tests that inject a fault or
// act at a given statement. Statements go one by one, so hooks see each line.
#include "db/Connection.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Calls of the wrapped connection, and hooks that may throw or act.
class WrappedConnection final : public dbgen::Connection {
public:
    struct Hooks {
        // op is "Open", "BeginTrans", "Execute", "Savepoint", "ReleaseSavepoint",
        // "RollbackToSavepoint", "CommitTrans", "RollbackTrans" or "Close".
        // Called on the run's worker thread.
        std::function<void(const std::string& op, std::string_view sql)> before;
        std::vector<std::string>* log = nullptr;
        // Called before the real Cancel(), on the thread that cancels.
        std::function<void()> cancel;
        bool* released = nullptr;
        // What is sent in place of a statement the run executes (the run's
        // own reading of the line is unchanged): a line the reader misread.
        std::function<std::string(std::string_view sql)> sent;
        // Lines go together as the real connection takes them (`sent` then
        // changes each line of a call; `before` sees none of them).
        bool joined = false;
    };
    WrappedConnection(std::unique_ptr<dbgen::Connection> real, Hooks hooks)
        : real_(std::move(real)), hooks_(std::move(hooks)) {}
    ~WrappedConnection() override {
        if (hooks_.released) *hooks_.released = true;
    }
    void Open(const std::string& s, const std::string& u, const std::string& p) override {
        call("Open", s);
        real_->Open(s, u, p);
    }
    void BeginTrans() override { call("BeginTrans", {}); real_->BeginTrans(); }
    void Execute(std::string_view sql, dbgen::RowLimit limit) override {
        call("Execute", sql);
        real_->Execute(sent(sql), limit);
    }
    // The same for a table statement, whose transaction check may ride in its call.
    void ExecuteTableStatement(std::string_view sql) override {
        call("Execute", sql);
        real_->ExecuteTableStatement(sent(sql));
    }
    void CommitTrans() override { call("CommitTrans", {}); real_->CommitTrans(); }
    void RollbackTrans() override { call("RollbackTrans", {}); real_->RollbackTrans(); }
    void Close() override { call("Close", {}); real_->Close(); }
    void Cancel() override {
        if (hooks_.cancel) hooks_.cancel();
        real_->Cancel();
    }
    bool TransactionIntact() override { return real_->TransactionIntact(); }
    bool RollsBackTableChanges() const override { return real_->RollsBackTableChanges(); }
    dbgen::SqlDialect Dialect() const override { return real_->Dialect(); }
    bool DialectFollowsLines() const override { return real_->DialectFollowsLines(); }
    bool InProcess() const override { return real_->InProcess(); }
    // Statement by statement, so hooks see each line, unless `joined`.
    dbgen::JoinKinds LinesJoinable() const override {
        return hooks_.joined ? real_->LinesJoinable() : dbgen::JoinKinds::None;
    }
    std::size_t JoinedCallBytes() const override { return real_->JoinedCallBytes(); }
    void Savepoint() override { call("Savepoint", {}); real_->Savepoint(); }
    void RollbackToSavepoint() override { call("RollbackToSavepoint", {}); real_->RollbackToSavepoint(); }
    void ReleaseSavepoint() override { call("ReleaseSavepoint", {}); real_->ReleaseSavepoint(); }
    bool MarkTransaction() override { call("Savepoint", {}); return real_->MarkTransaction(); }
    bool TransactionMarkKept() override { call("ReleaseSavepoint", {}); return real_->TransactionMarkKept(); }
    void ExecuteBatch(const std::vector<std::string_view>& statements) override {
        std::vector<std::string> texts;
        for (const std::string_view sql : statements) texts.push_back(sent(sql));
        real_->ExecuteBatch(std::vector<std::string_view>(texts.begin(), texts.end()));
    }
    void ProveEndsInNextCall() override { real_->ProveEndsInNextCall(); }
    bool ReadOnly() override { return real_->ReadOnly(); }
    void VerifyTransaction() override { real_->VerifyTransaction(); }
    std::string CommitToken() override { return real_->CommitToken(); }
    Outcome CommitOutcome(const std::string& token) override { return real_->CommitOutcome(token); }
    std::string OutcomeQuery(const std::string& token) const override { return real_->OutcomeQuery(token); }
    dbgen::Catalog ListTables() override { return real_->ListTables(); }
    std::optional<bool> TransactionOpen() override { return real_->TransactionOpen(); }
    void CheckTransactionEnds() override { real_->CheckTransactionEnds(); }
    bool Autocommits() const override { return real_->Autocommits(); }
    bool BeginReadOnlyTrans() override {
        call("BeginTrans", {});
        return real_->BeginReadOnlyTrans();
    }

private:
    std::string sent(std::string_view sql) const { return hooks_.sent ? hooks_.sent(sql) : std::string(sql); }
    void call(const std::string& op, std::string_view sql) {
        if (hooks_.log) hooks_.log->push_back(op + (sql.empty() ? "" : " " + std::string(sql)));
        if (hooks_.before) hooks_.before(op, sql);
    }
    std::unique_ptr<dbgen::Connection> real_;
    Hooks hooks_;
};
