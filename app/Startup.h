#pragma once
#include <QtGlobal>

// Process set-up that must happen before the QApplication exists.
inline void prepareProcess() {
    // The run hands control to the event loop after every script line; Qt's
    // own dispatcher does that in about a third of the glib one's time.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}
