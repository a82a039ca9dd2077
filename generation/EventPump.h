#pragma once
// Hands control to the event loop after each script line. Events posted
// inside the program are delivered after every line; a full pass, which
// also polls the window system for input (a system call, as long as a fast
// statement), runs at most every few milliseconds: a click still gets
// through well within what a user can notice.
#include <QCoreApplication>
#include <chrono>

class EventPump {
public:
    void afterLine() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastFull_ >= kFullInterval) {
            lastFull_ = now;
            QCoreApplication::processEvents();
        } else {
            QCoreApplication::sendPostedEvents();
        }
    }

private:
    static constexpr std::chrono::milliseconds kFullInterval{4};
    std::chrono::steady_clock::time_point lastFull_{};
};
