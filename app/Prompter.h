#pragma once
// Every message box of the program goes through a Prompter, so tests can
// answer them and record what the user was told.
#include <QString>

class QWidget;

class Prompter {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };
    virtual ~Prompter() = default;
    virtual Answer ask(QWidget* parent, const QString& title, const QString& prompt, Buttons buttons) = 0;
};

// Modal QMessageBox without an icon; Yes is the default button.
class MessageBoxPrompter final : public Prompter {
public:
    Answer ask(QWidget* parent, const QString& title, const QString& prompt, Buttons buttons) override;
};
