#include "app/command_line.h"

#include <string_view>

#include "res/version_info.h"

bool AnswerInformationOption(int argc, const char* const* argv, const ProgramDescription& program,
                             std::ostream& out) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            const VersionNumber& version = ProgramVersionInfo().productVersion;
            out << program.name << ' ' << version.major << '.' << version.minor << '.'
                << version.build << '\n';
            return true;
        }
        if (argument == "--help" || argument == "-h") {
            out << "Usage: " << program.name << " [--help | --version]\n"
                << program.summary << "\n\n"
                << "  -h, --help  print this text and exit\n"
                << "  --version   print the version and exit\n\n"
                << "Without these it opens its window; other arguments go to the Qt toolkit.\n";
            return true;
        }
    }
    return false;
}
