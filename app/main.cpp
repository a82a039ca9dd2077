#include "app/Prompter.h"
#include "app/Startup.h"
#include "app/frmDBGeneration.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The script path is every argument joined back with single blanks,
    // untouched; taken before Qt removes the options it knows.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    prepareProcess();
    QApplication app(argc, argv);
    MessageBoxPrompter prompter;
    frmDBGeneration window(args.join(' '), dbgen::createOdbcConnection, prompter);
    window.show();
    return app.exec();
}
