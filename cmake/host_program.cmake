# Programs that run on the build machine during a cross build (resource generation, resource
# checks), compiled with the build machine's own C++ compiler from neutral sources.
find_program(DRAVIX_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)

# dravix_add_host_program(<name> <sources...>): builds ${CMAKE_CURRENT_BINARY_DIR}/<name> and
# sets <name>_PATH in the caller's scope.
function(dravix_add_host_program name)
    set(sources ${ARGN})
    list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
    set(program ${CMAKE_CURRENT_BINARY_DIR}/${name})
    # Header changes rebuild it too: it is small, so every header of the rooms it reads counts.
    file(GLOB headers ${PROJECT_SOURCE_DIR}/src/res/*.h ${PROJECT_SOURCE_DIR}/src/framework/*.h)
    add_custom_command(OUTPUT ${program}
        COMMAND ${DRAVIX_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Wpedantic -Werror
                -I${PROJECT_SOURCE_DIR}/src ${sources} -o ${program}
        DEPENDS ${sources} ${headers}
        COMMENT "Building ${name} for the build machine"
        VERBATIM)
    add_custom_target(${name} DEPENDS ${program})
    set(${name}_PATH ${program} PARENT_SCOPE)
endfunction()
