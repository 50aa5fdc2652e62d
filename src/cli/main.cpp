#include <clocale>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    // Device paths are 8-bit text in the user's locale, as the panel reads them.
    std::setlocale(LC_ALL, "");
    return RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                  {"dravix-cli", TerminalWidth()});
}
