# 64-bit Windows, the architecture the tests run on under wine64.
set(DRAVIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(DRAVIX_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
