// Every test program starts here: the private ODBC world first, then Qt
// (offscreen) where the program needs a window.
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef DBGEN_WITH_QT
#include <QApplication>
#endif
#ifdef DBGEN_WITH_X11
#include "support/XDisplay.h"

#include <cstdio>
#endif

int main(int argc, char** argv) {
    testenv::setUp();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef DBGEN_WITH_X11
    std::string error;
    if (!xdisplay::start(&error)) {
        std::fprintf(stderr, "no X display for the window: %s\n", error.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(testenv::dir(), ignored);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#elif defined(DBGEN_WITH_QT)
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
#ifdef DBGEN_WITH_QT
    qputenv("XDG_RUNTIME_DIR", testenv::dir().c_str());
    QApplication app(argc, argv);
#endif
    int rc = RUN_ALL_TESTS();
#ifdef DBGEN_ALL_SKIPPED_CODE
    // Nothing ran: ctest shows the program as skipped, not passed.
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (rc == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0)
        rc = DBGEN_ALL_SKIPPED_CODE;
#endif
#ifdef DBGEN_WITH_X11
    xdisplay::stop();
#endif
    std::error_code ignored;
    std::filesystem::remove_all(testenv::dir(), ignored);
    return rc;
}
