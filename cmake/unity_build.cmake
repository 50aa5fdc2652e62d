# Unity builds for the targets whose sources share heavy headers.
#
# Most of a translation unit's time here goes to what its headers bring, not to its own code:
# GoogleTest's and GoogleMock's templates in every test file, Qt's widget classes in the
# framework's realisation and the panel's tests, CLI11 and nlohmann-json in every command of
# dravix-cli, Asio in every door of the server. Each file instantiates and emits those templates
# again (at -O0 every inline function it uses), and precompiled headers take off only the parsing.
# Compiling a target's sources in batches, a few files to one unit, does that work once per
# batch. Only programs, test programs and libraries whose every object their programs link get
# it: a library whose users take some objects and not others (device/, the HID libraries) would
# make them link the whole batch, with symbols they never meant to need.
#
# -DDRAVIX_UNITY_BUILD=OFF compiles every file on its own, as a check that each one includes
# what it uses. In a unity build a test file's helpers share a unit with the program's other test
# files: a file whose helpers would meet another's names keeps them in a namespace of its own.
include_guard(GLOBAL)

option(DRAVIX_UNITY_BUILD "Compile the heavy targets' sources in batches (unity build)" ON)

# dravix_unity_build(<target>...): those targets' sources in batches of at most
# DRAVIX_UNITY_BATCH files each; a file that marks itself SKIP_UNITY_BUILD_INCLUSION stays alone.
set(DRAVIX_UNITY_BATCH 8 CACHE STRING "Files per unit of a unity build")
#
# Windows builds compile file by file: there the system's own <windows.h> (Asio includes it) and
# the neutral layer's Windows-shaped types (base/win_types.h) are two definitions of one
# vocabulary that must never meet in one unit, and a batch would put them together.
function(dravix_unity_build)
    if(NOT DRAVIX_UNITY_BUILD OR WIN32)
        return()
    endif()
    foreach(target ${ARGN})
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                              UNITY_BUILD_BATCH_SIZE ${DRAVIX_UNITY_BATCH})
    endforeach()
endfunction()
