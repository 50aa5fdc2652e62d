# Header-only libraries of the build machine (CLI11, nlohmann-json) for every build.
#
# dravix_header_only(<target> <package> <header directory>): <target> as the package's own
# config defines it on a native build. A cross build finds no package of the build machine, and
# its /usr/include must stay out of reach of the cross compiler, so there the one header
# directory is copied into the build tree and <target> points at the copy.
function(dravix_header_only target package directory)
    if(TARGET ${target})
        return()
    endif()
    if(NOT CMAKE_CROSSCOMPILING)
        find_package(${package} REQUIRED CONFIG)
        return()
    endif()
    find_path(${package}_HEADERS ${directory} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(copy ${CMAKE_BINARY_DIR}/header-only/${package})
    file(COPY ${${package}_HEADERS}/${directory} DESTINATION ${copy})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${copy})
endfunction()

# dravix_header_only_directory(<target> <header directory>): the same for a header-only library
# that the build machine installs without a package config (Debian's libasio-dev): <target> is
# an interface library, empty on a native build, where the directory is on the compiler's own
# search path, and pointing at a copy of the directory on a cross build.
function(dravix_header_only_directory target directory)
    if(TARGET ${target})
        return()
    endif()
    find_path(${target}_HEADERS ${directory} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(${target} INTERFACE)
    if(CMAKE_CROSSCOMPILING)
        set(copy ${CMAKE_BINARY_DIR}/header-only/${target})
        file(COPY ${${target}_HEADERS}/${directory} DESTINATION ${copy})
        target_include_directories(${target} SYSTEM INTERFACE ${copy})
    endif()
endfunction()
