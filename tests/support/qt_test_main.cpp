/*
 * Runs the GoogleTest tests while a QApplication is alive, after the environment's locale is set.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "support/test_program.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);
    StartTestProgram();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
