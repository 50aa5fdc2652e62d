/*
 * Decides from the arguments and environment whether the program should go on to open its window.
 * Both checks return true once they have written their text to the given stream, and false with
 * nothing written.
 */
#include "app/command_line.h"

#include <cstdlib>
#include <string_view>

#include "res/version_info.h"

bool AnswerInformationOption(int argc, const char* const* argv, const ProgramDescription& program,
                             std::ostream& out) {
    // The first option recognised wins, so "--help --version" prints only the help; unknown
    // arguments are passed over.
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

#ifndef _WIN32
namespace {

// An empty variable counts as unset, so DISPLAY="" does not pass for a display.
bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace
#endif

bool RefuseWithoutDisplay(int argc, const char* const* argv, const ProgramDescription& program,
                          std::ostream& err) {
#ifdef _WIN32
    // Windows always has its desktop; there is no display to look for.
    (void)argc;
    (void)argv;
    (void)program;
    (void)err;
    return false;
#else
    // Only presence is tested, not whether the display can be reached. A chosen Qt platform also
    // counts, since one such as offscreen needs no display.
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) {
        return false;
    }
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view argument = argv[i];
        // Matches both "-platform offscreen" and "-platform=offscreen"; the "=" in the prefix
        // keeps "-platformtheme" from matching.
        if (argument == "-platform" || argument == "--platform" ||
            argument.starts_with("-platform=") || argument.starts_with("--platform=")) {
            return false;
        }
    }
    err << program.name
        << ": no display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop "
           "session or under xvfb-run\n";
    return true;
#endif
}
