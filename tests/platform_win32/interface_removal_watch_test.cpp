// The HID interface removal watch under wine's real user32: its message-only window on a thread
// of its own, the records it reads from WM_DEVICECHANGE, and its end.
#include <windows.h>
// After windows.h, which it builds on.
#include <dbt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/interface_removal_watch.h"

namespace {

using platform::InterfaceRemovalWatch;

// Starts a real watch, finds its window by class name and sends it hand-built device records, then
// compares what the sink logged. Sending waits for the window's answer, so the log can be checked
// straight afterwards without polling. A table varies the event, the device type and the claimed
// size, while separate tests cover shutdown, a sink that throws and an empty sink. The window
// search is by class alone, so each test relies on no other watch being alive.
constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
// The string's length leaves out a terminator. Tests append L'\0' where the record is to carry
// one.
const std::wstring kInterface =
    L"\\\\?\\hid#vid_10c4&pid_82cd#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A device-interface record as the system hands it over, its stored characters ending right at
// an inaccessible page: a read past them faults.
class GuardedRecord {
public:
    // The claimed size is independent of the characters stored, so a record can claim less than it
    // holds. Header and characters together must fit in one page.
    GuardedRecord(DWORD deviceType, const std::wstring& stored, DWORD size) {
        SYSTEM_INFO system;
        ::GetSystemInfo(&system);
        page_ = system.dwPageSize;
        base_ = static_cast<std::byte*>(
            ::VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        // Without the inaccessible second page a read past the name would go unnoticed, so the
        // constructor throws instead of letting the test run unguarded.
        if (base_ == nullptr || !::VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &previous)) {
            throw std::runtime_error("no guarded page");
        }
        // Counted from the name's offset, because the structure's own size already includes one
        // character and padding. Twelve characters give 28 + 24 = 52 bytes, so that record starts
        // 52 bytes before the guarded page.
        const std::size_t bytes = kNameOffset + stored.size() * sizeof(wchar_t);
        record_ = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(base_ + page_ - bytes);
        record_->dbcc_size = size;
        record_->dbcc_devicetype = deviceType;
        record_->dbcc_reserved = 0;
        record_->dbcc_classguid = {
            0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
        std::memcpy(record_->dbcc_name, stored.data(), stored.size() * sizeof(wchar_t));
    }
    // With MEM_RELEASE the size must be zero, and both pages are freed together.
    ~GuardedRecord() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedRecord(const GuardedRecord&) = delete;
    GuardedRecord& operator=(const GuardedRecord&) = delete;

    // The pointer is good only while this object lives. The watch's thread can follow it because
    // it runs in the same process.
    LPARAM lParam() const { return reinterpret_cast<LPARAM>(record_); }

private:
    std::size_t page_ = 0;
    std::byte* base_ = nullptr;
    DEV_BROADCAST_DEVICEINTERFACE_W* record_ = nullptr;
};

// The claimed size of a record with that many characters, a terminator included if it is counted:
// 0 gives the 28 bytes of the header alone, 5 gives 38.
DWORD SizeFor(std::size_t characters) {
    return static_cast<DWORD>(kNameOffset + characters * sizeof(wchar_t));
}

// What the sink saw, from the watch's thread.
struct SinkLog {
    // Runs on the watch's thread. Both entries are added under one lock, so the same index in the
    // two lists belongs to the same call.
    void Add(const std::wstring& name) {
        std::lock_guard lock(mutex);
        names.push_back(name);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy, so the test can examine it without holding the lock.
    std::vector<std::wstring> Names() {
        std::lock_guard lock(mutex);
        return names;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex);
        return threads;
    }

    std::mutex mutex;
    std::vector<std::wstring> names;
    std::vector<std::thread::id> threads;
};

// Sends WM_DEVICECHANGE to the watch's window; false when it is gone or its thread does not
// answer within ten seconds (a hang guard: a live watch answers at once).
bool Send(HWND window, WPARAM event, LPARAM record, LRESULT* answer = nullptr) {
    DWORD_PTR result = 0;
    // The call returns once the window procedure on the other thread has finished, so whatever the
    // sink does within it is done by then.
    const bool delivered = ::SendMessageTimeoutW(window, WM_DEVICECHANGE, event, record,
                                                 SMTO_NORMAL, 10000, &result) != 0;
    if (answer != nullptr) {
        *answer = static_cast<LRESULT>(result);
    }
    return delivered;
}

// Message-only windows are left out of a search of the top-level windows, so the search has to
// start from HWND_MESSAGE.
HWND FindWatchWindow() {
    return ::FindWindowExW(HWND_MESSAGE, nullptr, InterfaceRemovalWatch::kWindowClass, nullptr);
}

class InterfaceRemovalWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        watch = InterfaceRemovalWatch::Start([this](const std::wstring& name) { log.Add(name); });
        ASSERT_NE(watch, nullptr);
        // Searched for straight after Start, so Start must not return before the window exists.
        window = FindWatchWindow();
        ASSERT_NE(window, nullptr);
    }

    // Declared before the watch and therefore destroyed after it, so the sink cannot write to a
    // log that is gone.
    SinkLog log;
    std::unique_ptr<InterfaceRemovalWatch> watch;
    HWND window = nullptr;
};

TEST_F(InterfaceRemovalWatchTest, HandsTheRemovedInterfaceNameToTheSinkOnTheWatchThread) {
    EXPECT_NE(::GetWindowThreadProcessId(window, nullptr), ::GetCurrentThreadId());
    // The terminator is stored and counted in the size, yet the name handed to the sink must come
    // without it.
    const std::wstring stored = kInterface + L'\0';
    GuardedRecord record(DBT_DEVTYP_DEVICEINTERFACE, stored, SizeFor(stored.size()));
    LRESULT answer = 0;
    ASSERT_TRUE(Send(window, DBT_DEVICEREMOVECOMPLETE, record.lParam(), &answer));
    EXPECT_EQ(answer, TRUE);
    ASSERT_EQ(log.Names(), std::vector<std::wstring>{kInterface});
    EXPECT_NE(log.Threads().front(), std::this_thread::get_id());
}

struct RecordCase {
    const char* label;
    WPARAM event;
    DWORD deviceType;
    std::wstring stored;
    DWORD size;
    // No value means that the sink must not be called at all.
    std::optional<std::wstring> expected;
};

// Makes a failing case print its label; otherwise the test library would print the structure's raw
// bytes.
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.label;
}

std::vector<RecordCase> RecordCases() {
    const std::wstring terminated = kInterface + L'\0';
    // The sizes are chosen around the 28-byte header. SizeFor(5) + 1 is 39, which leaves 11 bytes
    // for the name: five whole characters and a stray byte. SizeFor(0) - 4 is 24, less than the
    // header, where an unchecked unsigned subtraction would wrap to a huge length.
    return {
        {"arrival", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, terminated,
         SizeFor(terminated.size()), std::nullopt},
        {"removal_pending", DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_DEVICEINTERFACE, terminated,
         SizeFor(terminated.size()), std::nullopt},
        {"handle_record", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_HANDLE, terminated,
         SizeFor(terminated.size()), std::nullopt},
        {"volume_record", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, terminated,
         SizeFor(terminated.size()), std::nullopt},
        {"size_cuts_the_name", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, terminated,
         SizeFor(12), kInterface.substr(0, 12)},
        {"odd_size_keeps_whole_characters", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
         terminated, SizeFor(5) + 1, kInterface.substr(0, 5)},
        {"no_terminator_within_size", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
         kInterface, SizeFor(kInterface.size()), kInterface},
        {"size_of_the_header_alone", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
         terminated, SizeFor(0), std::nullopt},
        {"size_shorter_than_the_header", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
         terminated, SizeFor(0) - 4, std::nullopt},
    };
}

// Inherits the fixture, so each case gets a watch and an empty log of its own.
class InterfaceRemovalRecordTest : public InterfaceRemovalWatchTest,
                                   public ::testing::WithParamInterface<RecordCase> {};

TEST_P(InterfaceRemovalRecordTest, SinkSeesOnlyTheNameWithinTheRecordOfARemoval) {
    const RecordCase& c = GetParam();
    GuardedRecord record(c.deviceType, c.stored, c.size);
    // Delivery is required even for records to be ignored, so an empty log means that the watch
    // passed over the record, not that it never arrived.
    ASSERT_TRUE(Send(window, c.event, record.lParam()));
    std::vector<std::wstring> expected;
    if (c.expected) {
        expected.push_back(*c.expected);
    }
    EXPECT_EQ(log.Names(), expected);
}

INSTANTIATE_TEST_SUITE_P(Records, InterfaceRemovalRecordTest, ::testing::ValuesIn(RecordCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(InterfaceRemovalWatchEnd, DestructionRemovesTheWindowAndReleasesTheSink) {
    SinkLog log;
    // A probe for the sink's lifetime: the lambda holds a copy, and once the local pointer is
    // reset only the watch's sink keeps the object alive.
    auto alive = std::make_shared<int>(0);
    auto watch =
        InterfaceRemovalWatch::Start([&log, alive](const std::wstring& name) { log.Add(name); });
    ASSERT_NE(watch, nullptr);
    std::weak_ptr<int> held = alive;
    alive.reset();
    HWND window = FindWatchWindow();
    ASSERT_NE(window, nullptr);

    watch.reset();
    // Checked right after the reset, so the destructor must not return before the window is gone.
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(FindWatchWindow(), nullptr);
    EXPECT_TRUE(held.expired());
    const std::wstring stored = kInterface + L'\0';
    GuardedRecord record(DBT_DEVTYP_DEVICEINTERFACE, stored, SizeFor(stored.size()));
    EXPECT_FALSE(Send(window, DBT_DEVICEREMOVECOMPLETE, record.lParam()));
    EXPECT_TRUE(log.Names().empty());
}

TEST(InterfaceRemovalWatchSink, AThrowingSinkLeavesTheWatchRunning) {
    SinkLog log;
    // Atomic because the watch's thread counts and the test's thread reads.
    std::atomic<int> calls = 0;
    auto watch = InterfaceRemovalWatch::Start([&](const std::wstring& name) {
        if (++calls == 1) {
            throw std::runtime_error("sink failed");
        }
        log.Add(name);
    });
    ASSERT_NE(watch, nullptr);
    const HWND window = FindWatchWindow();
    const std::wstring stored = kInterface + L'\0';
    GuardedRecord record(DBT_DEVTYP_DEVICEINTERFACE, stored, SizeFor(stored.size()));
    ASSERT_TRUE(Send(window, DBT_DEVICEREMOVECOMPLETE, record.lParam()));
    // The second send shows that the thread survived the exception. Two calls but a single logged
    // name prove that the first one threw before logging.
    ASSERT_TRUE(Send(window, DBT_DEVICEREMOVECOMPLETE, record.lParam()));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(log.Names(), std::vector<std::wstring>{kInterface});
}

TEST(InterfaceRemovalWatchStart, AnEmptySinkStartsNothing) {
    EXPECT_EQ(InterfaceRemovalWatch::Start(nullptr), nullptr);
    // Returning null is not enough: no window may be left behind either.
    EXPECT_EQ(FindWatchWindow(), nullptr);
}

}  // namespace
