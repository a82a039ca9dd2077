#include "app/Prompter.h"
#include "app/QuitSignals.h"
#include "app/Startup.h"
#include "app/frmDBGeneration.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

bool g_starting = true;

void sayNoDisplay(const char* why) {
    std::fprintf(stderr,
                 "dbgeneration: the window needs a graphical session, and none is open here (%s).\n"
                 "  - Start it from a desktop session, or over ssh with X forwarding (ssh -X).\n"
                 "  - On a machine without a display (a server, a pipeline, a scheduled job), use the\n"
                 "    command-line front end instead: dbgeneration-cli run SCRIPT -d DATA_SOURCE\n"
                 "    (see man dbgeneration-cli).\n",
                 why);
}

// Qt's own lines while it starts, held back: they end in advice ("Reinstalling
// the application may fix this problem") that must not come before ours.
QByteArray g_heldBack;

// Qt ends the process (abort, a core) when it cannot reach the display it
// was told of: say so as above, then Qt's own lines, leave nothing behind,
// exit 1.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit() + '\n';
    if (!g_starting) {
        std::fputs(line.constData(), stderr);
        return;
    }
    g_heldBack += line;
    if (type != QtFatalMsg) return;
    sayNoDisplay("the display could not be reached");
    std::fprintf(stderr, "What Qt reported:\n%s", g_heldBack.constData());
    removeRuntimeFolder();
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything is made: Qt would abort on its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        sayNoDisplay("DISPLAY and WAYLAND_DISPLAY are both unset");
        return 1;
    }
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
    const QtMessageHandler qtDefault = qInstallMessageHandler(onQtMessage);
    QApplication app(argc, argv);
    g_starting = false;
    std::fputs(g_heldBack.constData(), stderr);  // warnings of a start that went on
    g_heldBack.clear();
    qInstallMessageHandler(qtDefault);
    MessageBoxPrompter prompter;
    frmDBGeneration window(path, dbgen::createOdbcConnection, prompter);
    quitOnSignals(window);
    window.show();
    return app.exec();
}
