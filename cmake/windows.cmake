# Windows builds (mingw-w64 cross compilers, see cmake/toolchains/).

# GoogleTest from Debian's source package, built with the cross compiler.
set(DRAVIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${DRAVIX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own code is not held to our warning flags (it defines GTest::gtest and friends).
foreach(gtest_target gtest gtest_main gmock gmock_main)
    set_target_properties(${gtest_target} PROPERTIES COMPILE_OPTIONS "")
endforeach()

# Tests run under wine64 when cross-compiling (`ctest` starts each program through it).
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(DRAVIX_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    if(DRAVIX_WINE64)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVIX_WINE64})
    endif()
endif()
