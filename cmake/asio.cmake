# Standalone Asio with one configuration for every translation unit that includes it.
#
# Asio settles some of its configuration from macros of the standard library: whether it may use
# std::aligned_alloc depends on _GLIBCXX_HAVE_ALIGNED_ALLOC, which exists only once a standard
# header has been included. A file that includes Asio first would then allocate its handlers
# with operator new and another free them with free(): undefined behaviour, which an optimised
# AddressSanitizer build reports as alloc-dealloc-mismatch. So the build decides, once, from
# what the toolchain offers, and every target that links dravix_asio gets the same answer.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/header_only.cmake)
include(CheckCXXSourceCompiles)

dravix_header_only_directory(dravix_asio asio)

check_cxx_source_compiles([[
#include <cstdlib>
int main() {
    void* p = std::aligned_alloc(64, 64);
    std::free(p);
    return 0;
}]] DRAVIX_HAS_STD_ALIGNED_ALLOC)

target_compile_definitions(dravix_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(DRAVIX_HAS_STD_ALIGNED_ALLOC)
    target_compile_definitions(dravix_asio INTERFACE ASIO_HAS_STD_ALIGNED_ALLOC=1)
else()
    # mingw-w64's C runtime has no aligned_alloc.
    target_compile_definitions(dravix_asio INTERFACE ASIO_DISABLE_STD_ALIGNED_ALLOC)
endif()
if(WIN32)
    # Winsock 2 with the completion-port functions of Windows 7 and later.
    target_compile_definitions(dravix_asio INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
    target_link_libraries(dravix_asio INTERFACE ws2_32 mswsock)
endif()
