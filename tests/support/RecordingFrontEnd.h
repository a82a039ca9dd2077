#pragma once
// A front end for engine tests without a window: plays back answers and
// records every prompt and sign, from whatever thread the run calls it. A
// question with no answer left fails the test.
#include "app/RunMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingFrontEnd final : public MessageFrontEnd {
public:
    struct Prompt {
        std::string title, text;
        Buttons buttons;
    };

    void answers(std::deque<Answer> a) {
        std::lock_guard<std::mutex> lock(m_);
        answers_ = std::move(a);
    }
    // Runs on the run's thread when a prompt comes, before it is answered.
    void onPrompt(std::function<void(const Prompt&)> f) {
        std::lock_guard<std::mutex> lock(m_);
        onPrompt_ = std::move(f);
    }

    Answer ask(const std::string& title, const std::string& prompt, Buttons buttons) override {
        std::function<void(const Prompt&)> hook;
        Prompt p{title, prompt, buttons};
        Answer a;
        {
            std::lock_guard<std::mutex> lock(m_);
            prompts_.push_back(p);
            events_.push_back("ask " + (title.empty() ? std::string("Database Generation") : title));
            hook = onPrompt_;
            if (answers_.empty()) {
                // From the run's thread too: gtest's failures are thread-safe.
                ADD_FAILURE() << "a question no test expected: " << title << ": " << prompt;
                a = buttons == Buttons::Ok ? Answer::Ok : Answer::No;
            } else {
                a = answers_.front();
                answers_.pop_front();
            }
        }
        cv_.notify_all();
        if (hook) hook(p);
        return a;
    }
    void runBusy() override { note("busy"); }
    void runIdle() override { note("idle"); }
    void afterRun() override { note("finished"); }

    bool waitFinished(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, timeout, [this] { return finished_; });
    }
    // Waits until the run has shown this sign ("busy", "idle", "finished").
    bool waitForEvent(const std::string& event, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, timeout,
                            [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    void reset() {
        std::lock_guard<std::mutex> lock(m_);
        finished_ = false;
        prompts_.clear();
        events_.clear();
    }
    std::vector<Prompt> prompts() const {
        std::lock_guard<std::mutex> lock(m_);
        return prompts_;
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }

private:
    void note(const std::string& e) {
        {
            std::lock_guard<std::mutex> lock(m_);
            events_.push_back(e);
            if (e == "finished") finished_ = true;
        }
        cv_.notify_all();
    }
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Answer> answers_;
    std::function<void(const Prompt&)> onPrompt_;
    std::vector<Prompt> prompts_;
    std::vector<std::string> events_;
    bool finished_ = false;
};
