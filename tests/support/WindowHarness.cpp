/*
 * Records every prompt the window shows and answers it from a queue in order, so a test can both
 * script the dialogs and check them afterwards.
 */
#include "support/WindowHarness.h"

#include <gtest/gtest.h>

Prompter::Answer ScriptedPrompter::ask(QWidget*, const QString& title, const QString& prompt, Buttons buttons) {
    seen.push_back({title, prompt, buttons});
    if (onPrompt) onPrompt(seen.back());
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected prompt: [" << title.toStdString() << "] " << prompt.toStdString();
        // The test has failed by now but still gets an answer: Ok for an Ok-only prompt, otherwise
        // No.
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }
    Answer a = answers.front();
    answers.pop_front();
    return a;
}

std::string ScriptedPrompter::dump() const {
    std::string out;
    for (const Prompt& p : seen) out += "[" + p.title.toStdString() + "] " + p.text.toStdString() + "\n";
    return out;
}
