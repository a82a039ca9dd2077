#pragma once
// The program's one window. It holds the run state and every handler; the
// handlers of each subsystem are defined in that subsystem's folder.
#include "app/Prompter.h"
#include "db/Connection.h"
#include "generation/ScriptReader.h"
#include "generation/Progress.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStyle;

namespace dbgen {
class Error;
}

class frmDBGeneration : public QWidget {
    Q_OBJECT
public:
    static const QString ProgramTitle;

    frmDBGeneration(const QString& commandLine, dbgen::ConnectionFactory factory, Prompter& prompter,
                    QWidget* parent = nullptr);
    ~frmDBGeneration() override;

    // Controls, named as users and tests know them.
    QLabel* Label1;
    QComboBox* cmbDB;
    QLabel* Label4;
    QComboBox* txtODBC;
    QLineEdit* txtFile;
    QFrame* Shape1;
    QLabel* Label3;
    QLabel* lblUserID;
    QLineEdit* txtUserID;
    QLabel* lblPassword;
    QLineEdit* txtPassword;
    QProgressBar* ProgressBar1;
    QPushButton* cmdOK;
    QPushButton* cmdCancel[1];
    QPushButton* cmdExit;

    // Run state.
    std::int16_t intTransOpen = 0;
    bool blnReplaceAll = false;
    bool blnCancel = false;
    std::unique_ptr<dbgen::Connection> cnnDB;

    ProgressModel progress;

    bool isRunning() const { return running_; }

public slots:
    void cmbDB_Click();
    void cmdOK_Click();
    void cmdCancel_Click(int Index);
    void cmdExit_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load(const QString& commandLine);
    void FillDataSourceList(QComboBox* box);
    void ReplaceExistingTable(const std::string& name);

    void buildControls();
    void layoutToFont();
    void say(const QString& title, const QString& prompt);
    bool askYesNo(const QString& title, const QString& prompt);
    bool confirmAbort();
    void abortRun();
    void stopBusyLook();
    void handleRunFailure(const dbgen::Error& e);
    void runFinish();

    dbgen::ConnectionFactory factory_;
    Prompter& prompter_;
    std::unique_ptr<QStyle> passwordStyle_;
    std::unique_ptr<dbgen::ScriptReader> file_;  // "file number 1" of a run
    bool running_ = false;
    bool closeRequested_ = false;
};
