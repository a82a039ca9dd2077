// Every test program starts here: the private ODBC world first, then Qt
// (offscreen) where the program needs a window.
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#ifdef DBGEN_WITH_QT
#include <QApplication>
#endif

int main(int argc, char** argv) {
    testenv::setUp();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef DBGEN_WITH_QT
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
