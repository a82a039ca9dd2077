#include "app/Prompter.h"
#include "app/QuitSignals.h"
#include "app/Startup.h"
#include "app/frmDBGeneration.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    catchQuitSignals();
    // The script path is every argument joined back with single blanks, as
    // the bytes the system gave (a Linux file name need not be valid text);
    // taken before Qt removes the options it knows.
    QByteArray path;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) path += ' ';
        path += argv[i];
    }
    prepareProcess();
    QApplication app(argc, argv);
    MessageBoxPrompter prompter;
    frmDBGeneration window(path, dbgen::createOdbcConnection, prompter);
    quitOnSignals(window);
    window.show();
    return app.exec();
}
