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
if(MINGW)
    # Asio's thread class is winpthreads' (posix_thread) where _POSIX_THREADS is defined when
    # its configuration is read, and Win32's (win_thread) otherwise; mingw-w64 defines it in
    # <pthread.h>, which libstdc++'s <mutex> and <thread> include. A file that included those
    # before Asio and one that included Asio first then disagree on what the io_context's timer
    # thread is: joined as a posix_thread after it was started as a win_thread, it reads the
    # exit event's handle as "joined already", is never waited for, and goes on writing into the
    # io_context's freed memory. Every file takes winpthreads' thread, whatever it includes
    # first (Asio's mutexes and events stay Win32's: it chooses those by ASIO_WINDOWS first).
    target_compile_definitions(dravix_asio INTERFACE ASIO_HAS_PTHREADS=1)
endif()
