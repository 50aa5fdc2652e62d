# 32-bit Windows, the architecture the programs ship for.
set(DRAVIX_MINGW_TRIPLE i686-w64-mingw32)
set(DRAVIX_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
