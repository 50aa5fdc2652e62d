// The command line's informational options. The programs otherwise take no arguments of their
// own: the rest go to the platform layer, whose toolkit takes its options and ignores the others.
#pragma once

#include <ostream>

/// What a program says about itself on its command line.
struct ProgramDescription {
    const char* name;     ///< "dravix"
    const char* summary;  ///< one line on what it is
};

/// Answers -h/--help (usage) or --version ("<name> <major>.<minor>.<build>", from the program's
/// version record) on `out`, whichever comes first among the arguments after argv[0]. True when
/// it answered: the program then ends with status 0 without starting the platform or opening
/// a window.
bool AnswerInformationOption(int argc, const char* const* argv, const ProgramDescription& program,
                             std::ostream& out);

/// On a desktop platform that needs a display server, says on `err` that there is none and
/// returns true, so that the program ends with status 1 instead of the toolkit aborting at
/// start. False when DISPLAY or WAYLAND_DISPLAY is set, or a platform was named (the
/// QT_QPA_PLATFORM variable or a -platform argument, as for offscreen runs), and on Windows.
bool RefuseWithoutDisplay(int argc, const char* const* argv, const ProgramDescription& program,
                          std::ostream& err);
