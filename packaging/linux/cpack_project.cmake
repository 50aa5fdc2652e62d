# Read by cpack when it makes the package: the maintainer is whoever builds it.
include(${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake)
set(CPACK_PACKAGE_CONTACT "${DRAVIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DRAVIX_MAINTAINER}")
