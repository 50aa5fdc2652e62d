// The real clock's sleeps on Windows go through a waitable timer of the sleeping thread's own,
// closed when the thread ends. mingw-w64 frees a thread's thread_local storage before it destroys
// the objects in it, so a timer kept in such an object was closed through whatever handle value
// the freed memory held by then: another thread's socket or completion port.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "sequence/clock.h"

namespace {

HANDLE g_theirs = nullptr;
std::vector<void*> g_blocks;

// Made after the thread's first sleep, so destroyed before anything that sleep made: it takes
// the freshly freed memory and fills it with another handle's value, as the allocations of the
// program's other threads would. It touches no member of its own (its storage is freed too).
struct FreedMemoryFiller {
    ~FreedMemoryFiller() {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::size_t slots = 1 + i % 8;
            void** block = static_cast<void**>(std::malloc(slots * sizeof(void*)));
            for (std::size_t slot = 0; slot < slots; ++slot) {
                block[slot] = g_theirs;
            }
            g_blocks.push_back(block);
        }
    }
};
thread_local FreedMemoryFiller t_filler;

TEST(SteadyClockWin32, AThreadEndingAfterItsSleepsClosesNoHandleButItsOwn) {
    g_theirs = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(g_theirs, nullptr);
    g_blocks.reserve(256);
    std::thread([] {
        seq::SteadyClock clock;
        clock.SleepUntil(clock.Now() + std::chrono::milliseconds(2));
        clock.SleepUntil(clock.Now() + std::chrono::milliseconds(2));
        static_cast<void>(&t_filler);
    }).join();
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(g_theirs, &flags))
        << "the sleeping thread's end closed a handle it never made";
    CloseHandle(g_theirs);
    for (void* block : g_blocks) {
        std::free(block);
    }
    g_blocks.clear();
}

}  // namespace
