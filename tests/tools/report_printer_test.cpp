// The demo's report stream: the line a delivered report prints, and what is not printed; on a
// descriptor, that signals and slow readers lose no line and a gone reader ends it quietly.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/report_printer.h"
#include "hidlib/sim/report_text.h"
#include "hidlib_sim/bench_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Counts the flushes that reach it, so that a test sees whether a line went out at once.
class FlushCounter : public std::stringbuf {
public:
    int flushes = 0;

protected:
    int sync() override {
        ++flushes;
        return std::stringbuf::sync();
    }
};

class ReportPrinterTest : public BenchTest {
protected:
    /// Attaches a device of `report`'s length at `path` and writes `report` to it once.
    static hidsim::DeviceId WriteTo(const std::string& path, const Bytes& report) {
        const hidsim::DeviceId id = hidsim::Attach(path, static_cast<std::uint16_t>(report.size()));
        CountAttenuators();
        DeviceHandle handle =
            OpenAt(static_cast<std::uint32_t>(hidsim::AttachedDevices().size() - 1));
        HidDevice_SetOutputReport_Interrupt(handle, report.data(),
                                            static_cast<std::uint32_t>(report.size()));
        HidDevice_Close(handle);
        return id;
    }

    FlushCounter buffer;
    std::ostream out{&buffer};
};

struct LineCase {
    const char* name;
    std::string path;
    Bytes report;
    std::string line;
};

Bytes LevelReport12dB() {
    Bytes report(65, 0x00);
    report[0] = 0x03;
    report[2] = 0x0C;
    return report;
}

std::string FullLengthLevelLine() {
    std::string line = "sim://attenuator-2 03 00 0C";
    for (int i = 3; i < 65; ++i) {
        line += " 00";
    }
    return line;
}

const std::array<LineCase, 4> kLineCases = {{
    {"FullLengthLevelReport", "sim://attenuator-2", LevelReport12dB(), FullLengthLevelLine()},
    {"StepPattern",
     "sim://attenuator-1",
     {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     "sim://attenuator-1 01 00 00 00 FF FF FF FF FF"},
    {"UpperCaseTwoDigits",
     "sim://attenuator-1",
     {0xAB, 0x0F, 0xF0, 0x10, 0x09},
     "sim://attenuator-1 AB 0F F0 10 09"},
    {"PathAsTheLibraryHandsItOut", "/dev/hidraw7", {0x02, 0x01}, "/dev/hidraw7 02 01"},
}};

class ReportLineTest : public ReportPrinterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReportLineTest, DeliveredReportPrintsOneFlushedLine) {
    const LineCase& c = GetParam();
    ReportPrinter printer(out);
    WriteTo(c.path, c.report);
    EXPECT_EQ(buffer.str(), c.line + "\n");
    EXPECT_GE(buffer.flushes, 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReportLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(ReportPrinterTest, EachLineIsOutBeforeTheNextWrite) {
    ReportPrinter printer(out);
    WriteTo("sim://attenuator-1", {0x02, 0x01});
    const int afterFirst = buffer.flushes;
    EXPECT_EQ(buffer.str(), "sim://attenuator-1 02 01\n");
    WriteTo("sim://attenuator-2", {0x02, 0x00});
    EXPECT_GT(buffer.flushes, afterFirst);
    EXPECT_EQ(buffer.str(), "sim://attenuator-1 02 01\nsim://attenuator-2 02 00\n");
}

// In the server each attenuator's writer writes on a thread of its own: two of them writing at
// once print whole lines, every one.
TEST_F(ReportPrinterTest, WritesFromTwoThreadsPrintWholeLines) {
    hidsim::Attach("sim://attenuator-1", 2);
    hidsim::Attach("sim://attenuator-2", 2);
    ASSERT_EQ(CountAttenuators(), 2u);
    const std::array<DeviceHandle, 2> handles = {OpenAt(0), OpenAt(1)};
    ReportPrinter printer(out);
    constexpr int kWrites = 300;
    std::vector<std::thread> writers;
    for (const DeviceHandle handle : handles) {
        writers.emplace_back([handle] {
            const Bytes report{0x02, 0x01};
            for (int i = 0; i < kWrites; ++i) {
                HidDevice_SetOutputReport_Interrupt(handle, report.data(), 2);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    std::istringstream lines(buffer.str());
    std::array<int, 2> counts = {0, 0};
    for (std::string line; std::getline(lines, line);) {
        if (line == "sim://attenuator-1 02 01") {
            ++counts[0];
        } else if (line == "sim://attenuator-2 02 01") {
            ++counts[1];
        } else {
            ADD_FAILURE() << "a broken line: " << line;
        }
    }
    EXPECT_EQ(counts, (std::array<int, 2>{kWrites, kWrites}));
    for (const DeviceHandle handle : handles) {
        HidDevice_Close(handle);
    }
}

TEST_F(ReportPrinterTest, WritesTheDeviceDidNotTakeAreNotPrinted) {
    const hidsim::DeviceId faulty = hidsim::Attach("sim://faulty", 2);
    const hidsim::DeviceId gone = hidsim::Attach("sim://gone", 2);
    ASSERT_EQ(CountAttenuators(), 2u);
    DeviceHandle faultyHandle = OpenAt(0);
    DeviceHandle goneHandle = OpenAt(1);
    hidsim::SetFaults(faulty, FaultsOf({&hidsim::Faults::failWrite}));
    hidsim::Detach(gone);
    ReportPrinter printer(out);

    const Bytes report{0x02, 0x01};
    const Bytes tooLong{0x02, 0x01, 0x00};
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(faultyHandle, report.data(), 2), kHidSuccess);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(goneHandle, report.data(), 2), kHidSuccess);
    hidsim::SetFaults(faulty, {});
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(faultyHandle, tooLong.data(), 3), kHidSuccess);
    ASSERT_EQ(hidsim::Reports(faulty).size() + hidsim::Reports(gone).size(), 3u);
    EXPECT_EQ(buffer.str(), "");

    EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(faultyHandle, report.data(), 2), kHidSuccess);
    EXPECT_EQ(buffer.str(), "sim://faulty 02 01\n");
    HidDevice_Close(faultyHandle);
    HidDevice_Close(goneHandle);
}

std::atomic<int> g_interruptions{0};

// A signal with a handler installed without SA_RESTART, as the server's signal set installs
// its own: a write it interrupts fails with EINTR, or returns what it wrote so far.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) { ++g_interruptions; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &m_previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &m_previous, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction m_previous {};
};

enum class Channel { Pipe, Socket };

struct ChannelCase {
    const char* name;
    Channel channel;
    std::uint16_t reportLength;  // a line holds three characters per byte
    bool nonBlocking;            // as a reader may leave a shared pipe
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportDescriptorTest : public ReportPrinterTest,
                             public ::testing::WithParamInterface<ChannelCase> {};

// The reader takes the lines slowly through a small buffer, so that the printer's writes block,
// while another thread interrupts the writing thread with a signal again and again. A line
// longer than the buffer is taken in parts: an interrupted write returns short. Every line
// arrives whole and in order.
TEST_P(ReportDescriptorTest, NoLineIsLostToSignalsOrShortWrites) {
    int fds[2];
    if (GetParam().channel == Channel::Pipe) {
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
    } else {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const int size = 4096;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (GetParam().nonBlocking) {
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    }
    const InterruptingSignal signal;
    g_interruptions = 0;

    std::string received;
    std::thread reader([&] {
        char buffer[512];
        while (true) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR)) {
                return;
            }
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<bool> writing{true};
    const pthread_t writer = pthread_self();
    std::thread interrupter([&] {
        while (writing) {
            pthread_kill(writer, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    // The writes start once signals arrive: on a busy machine the interrupter may otherwise be
    // scheduled only after the last write.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_interruptions == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(g_interruptions, 0) << "no signal arrived";
    const int beforeWriting = g_interruptions;

    constexpr int kReports = 100;
    constexpr int kMaxReports = 5000;
    std::string expected;
    std::vector<std::string> gone;
    {
        ReportPrinter printer(fds[1], [&](const std::string& why) { gone.push_back(why); });
        const std::uint16_t length = GetParam().reportLength;
        const hidsim::DeviceId device = hidsim::Attach("sim://attenuator-1", length);
        CountAttenuators();
        DeviceHandle handle = OpenAt(0);
        // At least kReports, and on until a signal has come during the writes.
        int written = 0;
        for (int i = 0; i < kMaxReports && (i < kReports || g_interruptions == beforeWriting);
             ++i, ++written) {
            Bytes report(length, 0x00);
            report[0] = 0x03;
            report[2] = static_cast<std::uint8_t>(i % 31);
            HidDevice_SetOutputReport_Interrupt(handle, report.data(), length);
            expected += hidsim::ReportLine("sim://attenuator-1", report) + "\n";
        }
        HidDevice_Close(handle);
        EXPECT_EQ(hidsim::Reports(device).size(), static_cast<std::size_t>(written));
    }
    writing = false;
    interrupter.join();
    close(fds[1]);
    reader.join();
    close(fds[0]);

    EXPECT_EQ(received, expected);
    EXPECT_TRUE(gone.empty());
    EXPECT_GT(g_interruptions, beforeWriting);
}

INSTANTIATE_TEST_SUITE_P(Channels, ReportDescriptorTest,
                         ::testing::Values(ChannelCase{"Pipe", Channel::Pipe, 65, false},
                                           ChannelCase{"NonBlockingPipe", Channel::Pipe, 65, true},
                                           ChannelCase{"PipeLinesLongerThanItHolds", Channel::Pipe,
                                                       2048, false},
                                           ChannelCase{"Socket", Channel::Socket, 2048, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// `serve | head -1`: once the reader has gone, the printer says so once and prints no more,
// and the process is not ended by SIGPIPE, which it neither ignores nor handles here.
TEST_F(ReportPrinterTest, AGoneReaderIsToldOnceAndRaisesNoSigpipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    std::vector<std::string> gone;
    {
        ReportPrinter printer(fds[1], [&](const std::string& why) { gone.push_back(why); });
        WriteTo("sim://attenuator-1", {0x02, 0x01});
        WriteTo("sim://attenuator-2", {0x02, 0x00});
    }
    close(fds[1]);
    EXPECT_EQ(gone, std::vector<std::string>{std::strerror(EPIPE)});
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A reader that takes nothing: the write it holds returns once the printer is stopped, and that
// line and every later one are counted, none cut.
TEST_F(ReportPrinterTest, StopGivesUpTheHeldLineAndCountsTheRest) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int size = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    constexpr int kReports = 40;  // a level line is 213 bytes: the pipe holds 19
    ReportPrinter printer(fds[1], [](const std::string&) {});
    hidsim::Attach("sim://attenuator-1", 65);
    CountAttenuators();
    DeviceHandle handle = OpenAt(0);
    std::future<void> writing = std::async(std::launch::async, [handle] {
        for (int i = 0; i < kReports; ++i) {
            const Bytes report = LevelReport12dB();
            HidDevice_SetOutputReport_Interrupt(handle, report.data(), 65);
        }
    });
    int held = 0;
    for (int look = 0; look < 3000 && held < size - 256; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(fds[0], FIONREAD, &held);
    }
    EXPECT_GE(held, size - 256) << "the lines did not fill the pipe";
    printer.Stop();
    const bool ended = writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended) {
        // Take the lines, so that the held write ends and the test with it.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        char buffer[4096];
        while (writing.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            [[maybe_unused]] const ssize_t ignored = read(fds[0], buffer, sizeof buffer);
        }
    }
    EXPECT_TRUE(ended) << "the write stayed held after Stop";
    HidDevice_Close(handle);
    close(fds[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    const std::string line = hidsim::ReportLine("sim://attenuator-1", LevelReport12dB()) + "\n";
    ASSERT_EQ(printed.size() % line.size(), 0u) << "a line was cut";
    const std::size_t lines = printed.size() / line.size();
    EXPECT_GT(lines, 0u);
    std::string whole;
    for (std::size_t i = 0; i < lines; ++i) {
        whole += line;
    }
    EXPECT_EQ(printed, whole);
    EXPECT_EQ(printer.Unprinted(), kReports - lines);
}

TEST_F(ReportPrinterTest, StopsPrintingWhenDestroyed) {
    { ReportPrinter printer(out); }
    WriteTo("sim://attenuator-1", {0x02, 0x01});
    EXPECT_EQ(buffer.str(), "");
}

}  // namespace
