// Test main for everything that needs the GUI: one application object for all tests, under the
// offscreen platform unless another is named, and with the German number format the window's
// texts assume.
#include "ZyrkolaApp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    ZyrkolaApp app(argc, argv);
    return RUN_ALL_TESTS();
}
