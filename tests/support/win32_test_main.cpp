/*
 * Runs the GoogleTest tests once the framework's platform is initialised, under the environment's
 * locale.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "framework/platform.h"
#include "support/test_program.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    AfxPlatformInit(argc, argv);
    StartTestProgram();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
