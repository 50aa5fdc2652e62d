#include <cstdlib>
#include <string>

#include "cli/cli.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

inline constexpr std::size_t kDefaultWidth = 80;

}  // namespace

std::size_t TerminalWidth() {
#ifndef _WIN32
    winsize size{};
    if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    // Shells export COLUMNS only on request; a console on Windows is asked through no API here,
    // since the tool's neutral code stays clear of the system headers.
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(columns, &end, 10);
        if (end != columns && *end == '\0' && value > 0 && value < 10000) {
            return value;
        }
    }
    return kDefaultWidth;
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}
