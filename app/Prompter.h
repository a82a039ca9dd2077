#pragma once
// Every message box of the program goes through a Prompter, so tests can
// answer them and record what the user was told.
#include <QString>

#include <vector>

class QMessageBox;
class QWidget;

class Prompter {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };
    virtual ~Prompter() = default;
    virtual Answer ask(QWidget* parent, const QString& title, const QString& prompt, Buttons buttons) = 0;
    // Ends every box still open (the program is quitting): Yes/No boxes
    // answer No, message boxes OK.
    virtual void dismissAll() {}
};

// Modal QMessageBox without an icon; Yes is the default button, and a Yes/No
// box has no escape answer.
class MessageBoxPrompter final : public Prompter {
public:
    Answer ask(QWidget* parent, const QString& title, const QString& prompt, Buttons buttons) override;
    void dismissAll() override;

private:
    std::vector<QMessageBox*> open_;  // innermost last
};
