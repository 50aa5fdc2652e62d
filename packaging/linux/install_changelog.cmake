# Installs usr/share/doc/dravix/changelog.gz, the trailer signed by whoever builds the package.
# Run by cmake --install (and so by cpack) with DRAVIX_SOURCE_DIR set.
include(${DRAVIX_SOURCE_DIR}/packaging/linux/maintainer.cmake)
set(_doc "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/doc/dravix")
file(MAKE_DIRECTORY "${_doc}")
file(READ "${DRAVIX_SOURCE_DIR}/packaging/linux/changelog" _text)
string(REPLACE "@MAINTAINER@" "${DRAVIX_MAINTAINER}" _text "${_text}")
file(WRITE "${_doc}/changelog" "${_text}")
execute_process(COMMAND gzip -9nf "${_doc}/changelog" RESULT_VARIABLE _gzip)
if(NOT _gzip EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_doc}/changelog")
endif()
