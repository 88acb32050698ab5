// Test main for everything that needs the GUI: one QApplication for all tests.
#include "ZyrkolaApp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ZyrkolaApp app(argc, argv);
    return RUN_ALL_TESTS();
}
