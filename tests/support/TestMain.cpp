// Every test program starts here: the private ODBC world first, then Qt
// (offscreen) where the program needs a window.
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef DBGEN_WITH_QT
#include <QApplication>
#endif

int main(int argc, char** argv) {
    testenv::setUp();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef DBGEN_WITH_QT
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", testenv::dir().c_str());
    QApplication app(argc, argv);
#endif
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(testenv::dir(), ignored);
    return rc;
}
