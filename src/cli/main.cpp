#include <clocale>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    // Device paths are 8-bit text in the user's locale, as the panel reads them, and the
    // system's error texts come in the user's language. Only those two categories: numbers stay
    // as JSON and CSV write them whatever LC_NUMERIC says, and a one-shot command reads two
    // locale files rather than every category's.
    std::setlocale(LC_CTYPE, "");
#ifdef LC_MESSAGES  // POSIX's; Windows' C library has no such category
    std::setlocale(LC_MESSAGES, "");
#endif
    return RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                  {"dravix-cli", TerminalWidth()});
}
