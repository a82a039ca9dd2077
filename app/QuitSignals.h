#pragma once
// SIGTERM, SIGINT and SIGHUP end the window the way its own buttons would,
// so a run is rolled back and the program's temporary folder removed.
class frmDBGeneration;

// Before anything else: from here on the signals are kept for the window.
void catchQuitSignals();
// Once the window exists: signals kept so far and later ones reach it.
void quitOnSignals(frmDBGeneration& window);
