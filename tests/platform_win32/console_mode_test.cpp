// The console's virtual-terminal mode under wine's kernel32: asked for on a console it is on
// afterwards, and standard error that is no console (a pipe, a file) gets none, so the progress
// line falls back to spaces there.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/console_mode.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

// Standard error replaced for one test, and put back.
class StandardError {
public:
    explicit StandardError(HANDLE replacement) : m_saved(GetStdHandle(STD_ERROR_HANDLE)) {
        SetStdHandle(STD_ERROR_HANDLE, replacement);
    }
    ~StandardError() { SetStdHandle(STD_ERROR_HANDLE, m_saved); }
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

private:
    HANDLE m_saved;
};

TEST(ConsoleModeTest, APipeTakesNoEscapeCodes) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    {
        const StandardError redirected(writeEnd);
        EXPECT_FALSE(platform::EnableStandardErrorEscapeCodes());
    }
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
}

TEST(ConsoleModeTest, AConsoleIsPutInVirtualTerminalMode) {
    bool made = false;
    HANDLE console =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        // Started without a console of its own (under wine: from a Unix terminal or a pipe),
        // the test makes one.
        FreeConsole();
        made = AllocConsole() != FALSE;
        console = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
    }
    if (console == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console here";
    }
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(console, &mode));
    ASSERT_TRUE(SetConsoleMode(console, mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}));
    {
        const StandardError redirected(console);
        EXPECT_TRUE(platform::EnableStandardErrorEscapeCodes());
    }
    ASSERT_TRUE(GetConsoleMode(console, &mode));
    EXPECT_NE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0U);
    CloseHandle(console);
    if (made) {
        FreeConsole();
    }
}

}  // namespace
