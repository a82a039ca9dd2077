#pragma once
// What the window tests need around the real window: a prompter that plays
// back answers and records every prompt, and a wrapper around the real ODBC
// connection that can inject a fault or act at a given statement.
#include "app/Prompter.h"
#include "app/frmDBGeneration.h"
#include "db/Error.h"
#include "support/WrappedConnection.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Prompt {
    QString title, text;
    Prompter::Buttons buttons;
};

class ScriptedPrompter final : public Prompter {
public:
    // Answers given in order; a prompt with no answer left fails the test.
    std::deque<Answer> answers;
    std::vector<Prompt> seen;
    // Runs when a prompt is shown, before it is answered (e.g. to look at the window).
    std::function<void(const Prompt&)> onPrompt;

    Answer ask(QWidget*, const QString& title, const QString& prompt, Buttons buttons) override;
    std::string dump() const;
};


