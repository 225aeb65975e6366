// The window tests run on a display of their own, started only when tests run (listing them
// needs none).

#include <gtest/gtest.h>

#include "tests/app/window/xvfb_display.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tarvento::test::XvfbDisplay(argc, argv));
    return RUN_ALL_TESTS();
}
