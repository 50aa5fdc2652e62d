// The HID library against real hidraw nodes of the test kernel, on one kind of device:
//
//   kernel_hid_checks uhid|usb
//
// Enumeration, open, the three output reports byte for byte, two attenuators at once, unplugging
// an open device and plugging it again, a 2 ms ramp through the sequence engine and the
// attenuator's writer thread, and (USB only) a device that stops taking reports.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/attenuator_writer.h"
#include "device/hid_device.h"
#include "device/output_reports.h"
#include "kernel/attenuator_process.h"
#include "kernel/guest_check.h"
#include "sequence/clock.h"
#include "sequence/engine.h"
#include "sequence/sequence.h"
#include "sequence/writer_target.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kReportTimeout = 5s;
// Plugging goes through the kernel's device model and, over USB, a whole enumeration.
constexpr auto kPlugTimeout = 15s;
// How long a device has to stay silent to count as having received nothing more.
constexpr auto kQuietTime = 500ms;
// The id byte plus the 8 data bytes of the longest report, id 1.
constexpr std::uint16_t kReportLength = 9;

std::uint32_t Count() {
    return HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
}

// Polls until the count equals `expected` exactly, so a surplus device fails as surely as a
// missing one. The count is read before the clock, which gives at least one look however late the
// thread runs.
bool WaitForCount(std::uint32_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + kPlugTimeout;
    while (Count() != expected) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// An empty string stands for a failed query, and no check on a real node's path accepts it.
std::string PathAt(std::uint32_t index) {
    char buffer[kStringBufferLength] = {};
    if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, kPathString, buffer,
                               kStringBufferLength) != kHidSuccess) {
        return {};
    }
    return buffer;
}

std::string PathOf(DeviceHandle device) {
    char buffer[kStringBufferLength] = {};
    if (HidDevice_GetString(device, kPathString, buffer, kStringBufferLength) != kHidSuccess) {
        return {};
    }
    return buffer;
}

DeviceHandle Open(std::uint32_t index) {
    DeviceHandle device = nullptr;
    if (HidDevice_Open(&device, index, kAttenuatorVid, kAttenuatorPid, 512) != kHidSuccess) {
        return nullptr;
    }
    // The second value bounds each output report to 1000 ms. The stalled-device check relies on it
    // to get a failure back.
    HidDevice_SetTimeouts(device, 0, 1000);
    return device;
}

// Shorter reports reach the device zero-filled to the full length: {0x02, 0x01} becomes 02 01 and
// seven zeros. The expected values have to be padded the same way to compare equal.
Bytes Padded(Bytes bytes) {
    bytes.resize(kReportLength, 0x00);
    return bytes;
}

// The level goes high byte first: 12 gives 03 00 0C, and 300 would give 03 01 2C, each followed by
// six zeros.
Bytes Level(int level) {
    return Padded({0x03, static_cast<std::uint8_t>(level >> 8), static_cast<std::uint8_t>(level)});
}

struct WriteCase {
    const char* label;
    std::function<bool(DeviceHandle)> write;
    Bytes expected;
};

// The expected bytes are spelled out by hand, so they do not depend on the code under test. In the
// step pattern a count of n gives n zero bytes after the id and 0xFF in the rest: 3 gives three
// zeros and five 0xFF. Counts 1 and 8 are the ends of that range.
const std::vector<WriteCase>& WriteCases() {
    static const std::vector<WriteCase> cases = {
        {"step count 1",
         [](DeviceHandle d) { return WriteStepPattern(d, 1); },
         {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"step count 3",
         [](DeviceHandle d) { return WriteStepPattern(d, 3); },
         {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"step count 8",
         [](DeviceHandle d) { return WriteStepPattern(d, 8); },
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"enable switching", [](DeviceHandle d) { return WriteSwitching(d, true); },
         Padded({0x02, 0x01})},
        {"reset (J3 on)", [](DeviceHandle d) { return WriteSwitching(d, false); },
         Padded({0x02, 0x00})},
        {"level 0", [](DeviceHandle d) { return WriteLevel(d, 0); }, Level(0)},
        {"level 12", [](DeviceHandle d) { return WriteLevel(d, 12); }, Level(12)},
        {"level 30", [](DeviceHandle d) { return WriteLevel(d, 30); }, Level(30)},
    };
    return cases;
}

bool IsCharacterDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Walks one device through its whole life. Expect returns its condition, so the function leaves
// early where the later steps would have nothing to work on, and the process object then unplugs
// the device in its destructor.
void EnumerateOpenWrite(Check& check, DeviceKind kind) {
    const auto device = AttenuatorProcess::Plug(kind, 0);
    // The || stops at the first failure: if the plug failed, the 15 s wait for the count is
    // skipped.
    if (!check.Expect(device != nullptr, "the attenuator did not come up") ||
        !check.Expect(WaitForCount(1), "enumeration did not find exactly one attenuator")) {
        return;
    }
    const std::string path = PathAt(0);
    // Checks the file type as well as the prefix, because a path string alone does not show that a
    // node exists there.
    check.Expect(path.starts_with("/dev/hidraw") && IsCharacterDevice(path),
                 "enumerated path '" + path + "' is no hidraw node");
    const DeviceHandle handle = Open(0);
    if (!check.Expect(handle != nullptr && HidDevice_IsOpened(handle), "open failed")) {
        return;
    }
    check.Expect(PathOf(handle) == path, "the handle's path is '" + PathOf(handle) + "'");
    const std::uint16_t length = HidDevice_GetOutputReportBufferLength(handle);
    check.Expect(length == kReportLength,
                 "output report length " + std::to_string(length) + ", not 9");
    // Each write is read back before the next one goes out, so a mismatch belongs to the case
    // named in the message. A failed write is recorded and the loop carries on with the remaining
    // cases.
    for (const WriteCase& c : WriteCases()) {
        check.Expect(c.write(handle), std::string(c.label) + ": the write failed");
        const auto received = device->NextReport(kReportTimeout);
        // A time-out gives nullopt, which compares unequal to any expected bytes and is printed as
        // "(nothing)".
        check.Expect(received == c.expected, std::string(c.label) + ": the device received " +
                                                 Hex(received.value_or(Bytes{})) + ", not " +
                                                 Hex(c.expected));
    }
    check.Expect(HidDevice_Close(handle) == kHidSuccess, "close failed");
    check.Expect(device->Unplug(), "the device did not unplug cleanly");
    // The next check waits for an exact count, so this one has to see its device disappear first.
    check.Expect(WaitForCount(0), "the count did not drop to 0 after the unplug");
}

// Everything a device receives until it has been quiet for a while.
std::vector<Bytes> Drain(AttenuatorProcess& device) {
    std::vector<Bytes> reports;
    // Every report restarts the quiet time. Draining therefore costs at least 500 ms of silence,
    // unless the device program has ended, when NextReport returns nothing straight away.
    while (auto report = device.NextReport(kQuietTime)) {
        reports.push_back(*report);
    }
    return reports;
}

void TwoAttenuators(Check& check, DeviceKind kind) {
    std::unique_ptr<AttenuatorProcess> devices[] = {AttenuatorProcess::Plug(kind, 0),
                                                    AttenuatorProcess::Plug(kind, 1)};
    if (!check.Expect(devices[0] && devices[1], "an attenuator did not come up") ||
        !check.Expect(WaitForCount(2), "enumeration did not find exactly two attenuators")) {
        return;
    }
    // Equal paths would mean that both indices lead to the same node, and the routing test below
    // would prove little.
    check.Expect(PathAt(0) != PathAt(1), "both indices have the path " + PathAt(0));
    const DeviceHandle handles[] = {Open(0), Open(1)};
    if (!check.Expect(handles[0] && handles[1], "an open failed")) {
        HidDevice_Close(handles[0]);
        HidDevice_Close(handles[1]);
        return;
    }
    // The handles take turns: two reports go to the first with one to the second in between. That
    // tests the routing and also the order within one device. The first write that fails stops the
    // rest.
    check.Expect(
        WriteLevel(handles[0], 5) && WriteLevel(handles[1], 6) && WriteStepPattern(handles[0], 2),
        "a write failed");
    const std::vector<Bytes> received[] = {Drain(*devices[0]), Drain(*devices[1])};
    // Which device enumeration put first is the kernel's choice; each must get one handle's.
    const std::vector<Bytes> first = {
        Level(5), Padded({0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})};
    const std::vector<Bytes> second = {Level(6)};
    // Crossed means that device 0 got just level 6 while device 1 got level 5 and then the
    // two-step pattern. Whole lists are compared, so a lost, doubled or swapped report matches
    // neither arrangement.
    const bool straight = received[0] == first && received[1] == second;
    const bool crossed = received[0] == second && received[1] == first;
    std::string got;
    // Lists all that each device received, so the failure message shows where a stray report went.
    for (int i = 0; i < 2; ++i) {
        got += " device " + std::to_string(i) + ":";
        for (const Bytes& report : received[i]) {
            got += " [" + Hex(report) + "]";
        }
    }
    check.Expect(straight || crossed, "reports went astray;" + got);
    for (const DeviceHandle handle : handles) {
        check.Expect(HidDevice_Close(handle) == kHidSuccess, "close failed");
    }
    for (auto& device : devices) {
        device->Unplug();
    }
    check.Expect(WaitForCount(0), "the count did not drop to 0");
}

// Keeps a handle open while its device goes away, then plugs the same index again. The old handle
// has to fail cleanly and must not disturb the new one.
void UnplugWhileOpen(Check& check, DeviceKind kind) {
    auto device = AttenuatorProcess::Plug(kind, 0);
    if (!check.Expect(device != nullptr && WaitForCount(1), "the attenuator did not come up")) {
        return;
    }
    const std::string path = PathAt(0);
    const DeviceHandle handle = Open(0);
    if (!check.Expect(handle != nullptr, "open failed")) {
        return;
    }
    // Proves that the handle worked before the unplug; otherwise the failed write further down
    // would say nothing about unplugging.
    check.Expect(WriteLevel(handle, 7) && device->NextReport(kReportTimeout) == Level(7),
                 "the write before the unplug did not arrive");

    check.Expect(device->Unplug(), "the device did not unplug cleanly");
    check.Expect(WaitForCount(0), "the count did not drop to 0 after the unplug");
    // The handle still has to report the path it was opened with, although its device is no longer
    // enumerated.
    check.Expect(PathOf(handle) == path,
                 "after the unplug the handle's path reads '" + PathOf(handle) + "'");
    // Level 9 is used nowhere else in this check, so it would be recognisable if it turned up at
    // the re-plugged device.
    check.Expect(!WriteLevel(handle, 9), "a write to the unplugged device succeeded");
    check.Expect(HidDevice_Close(handle) == kHidSuccess, "closing the unplugged device failed");

    // The assignment destroys the old process object, which has already been unplugged, so its
    // destructor has nothing left to do.
    device = AttenuatorProcess::Plug(kind, 0);
    if (!check.Expect(device != nullptr && WaitForCount(1), "the re-plug did not come up")) {
        return;
    }
    // The kernel may give the node another number this time, so both paths are printed and not
    // compared.
    check.Info("path before the unplug " + path + ", after the re-plug " + PathAt(0));
    const DeviceHandle again = Open(0);
    if (!check.Expect(again != nullptr, "open after the re-plug failed")) {
        return;
    }
    check.Expect(WriteLevel(again, 11), "the write after the re-plug failed");
    // The first thing the re-plugged device hears is the new write: the failed one reached
    // nothing, not even later.
    const auto received = device->NextReport(kReportTimeout);
    check.Expect(received == Level(11), "after the re-plug the device received " +
                                            Hex(received.value_or(Bytes{})) + ", not " +
                                            Hex(Level(11)));
    check.Expect(HidDevice_Close(again) == kHidSuccess, "close failed");
    device->Unplug();
    check.Expect(WaitForCount(0), "the count did not drop to 0");
}

// A ramp as `dravix-cli ramp 0 29 --dwell 2` writes it: every report arrives, whole
// and in order. Under TCG the guest's clock and the gadget's transfers are far slower than on
// hardware, so the timings are printed, never judged.
void SequenceRamp(Check& check, DeviceKind kind) {
    // Levels 0 to 29 inclusive make 30 steps; the end value passed to LinearRamp is therefore
    // kSteps - 1.
    constexpr int kSteps = 30;
    const auto device = AttenuatorProcess::Plug(kind, 0);
    if (!check.Expect(device != nullptr && WaitForCount(1), "the attenuator did not come up")) {
        return;
    }
    const DeviceHandle handle = Open(0);
    if (!check.Expect(handle != nullptr, "open failed")) {
        return;
    }
    const auto ramp = seq::LinearRamp(0, kSteps - 1, 1, 2ms);
    if (!check.Expect(static_cast<bool>(ramp), "the ramp was refused: " + ramp.error)) {
        return;
    }
    // Declared outside the block below so that the result outlives the writer and can be judged
    // after it is gone.
    seq::Checked<seq::RunResult> result;
    {
        // The block ends the writer before the handle it writes through is closed. The target
        // refers to the writer and is declared after it, so it is destroyed first.
        AttenuatorWriter writer(handle);
        seq::WriterTarget target(writer);
        seq::Target* const targets[] = {&target};
        seq::SteadyClock clock;
        result = seq::Run(*ramp.value, targets, clock, {});
    }
    if (check.Expect(static_cast<bool>(result), "the run was refused: " + result.error)) {
        const seq::Summary& summary = result.value->summary;
        // This is the engine's own account of the run. What the device received is compared
        // separately below, since a write counted as done does not prove what arrived.
        check.Expect(summary.steps == kSteps && summary.failures == 0,
                     std::to_string(summary.steps) + " steps written, " +
                         std::to_string(summary.failures) + " failed");
        // duration_cast cuts off the fraction: 1999 ns prints as 1.
        const auto micros = [](std::chrono::nanoseconds value) {
            return std::to_string(
                std::chrono::duration_cast<std::chrono::microseconds>(value).count());
        };
        check.Info("lateness p50 " + micros(summary.latenessP50) + " us, p99 " +
                   micros(summary.latenessP99) + " us, max " + micros(summary.latenessMax) +
                   " us; " + std::to_string(summary.lateWrites) + " of " +
                   std::to_string(summary.writes) + " writes late; the run ended " +
                   micros(summary.end - summary.plannedEnd) + " us after its plan");
    }
    // Nobody reads the device's output during the run; the lines wait in the pipe. Each takes 27
    // characters with its newline, so 30 of them need 810 bytes, far less than a Linux pipe holds.
    const std::vector<Bytes> received = Drain(*device);
    check.Expect(received.size() == kSteps,
                 "the device received " + std::to_string(received.size()) + " reports, not 30");
    // The ramp climbs by 1 from 0, so report k must carry level k. Both bounds are needed: too few
    // reports must not be read past the end, and surplus ones have no expected level.
    for (std::size_t k = 0; k < received.size() && k < kSteps; ++k) {
        const Bytes expected = Level(static_cast<int>(k));
        check.Expect(received[k] == expected, "report " + std::to_string(k) + " was " +
                                                  Hex(received[k]) + ", not " + Hex(expected));
    }
    check.Expect(HidDevice_Close(handle) == kHidSuccess, "close failed");
    check.Expect(device->Unplug(), "the device did not unplug cleanly");
    check.Expect(WaitForCount(0), "the count did not drop to 0");
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// Whether the hidraw node of a stalled device offers a way to bound a write: how poll(POLLOUT)
// answers, and how long a write on a non-blocking descriptor takes.
void MeasureStalledNode(Check& check, const std::string& path) {
    // Opens the node a second time, past the library, so that the non-blocking flag applies to
    // this descriptor and not to the library's handle.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (!check.Expect(fd >= 0, "cannot open " + path + " to measure it")) {
        return;
    }
    pollfd watch{fd, POLLOUT, 0};
    auto start = std::chrono::steady_clock::now();
    // Waits at most 1000 ms. A return of 0 means that the node never became writable in that time,
    // 1 that revents holds an answer.
    const int ready = poll(&watch, 1, 1000);
    char text[128];
    std::snprintf(text, sizeof text,
                  "poll(POLLOUT, 1000 ms) on the stalled node: %d, revents 0x%x, after %lld ms",
                  ready, static_cast<unsigned>(watch.revents), MillisecondsSince(start));
    check.Info(text);
    const Bytes report = Level(1);
    start = std::chrono::steady_clock::now();
    const ssize_t written = write(fd, report.data(), report.size());
    // errno is saved before the formatting and clock calls below can change it. After a successful
    // write it may hold an old value, so 0 is used instead.
    const int error = written < 0 ? errno : 0;
    std::snprintf(text, sizeof text, "O_NONBLOCK write on the stalled node: %zd (%s) after %lld ms",
                  written, std::strerror(error), MillisecondsSince(start));
    check.Info(text);
    close(fd);
}

// Passes if some write fails within ten tries and the handle still closes. How long each write and
// each probe took is printed for reading, not judged.
void StalledDevice(Check& check) {
    PlugOptions options;
    options.stall = true;
    auto device = AttenuatorProcess::Plug(DeviceKind::kUsb, 0, options);
    if (!check.Expect(device != nullptr && WaitForCount(1), "the attenuator did not come up")) {
        return;
    }
    const std::string path = PathAt(0);
    const DeviceHandle handle = Open(0);
    if (!check.Expect(handle != nullptr, "open failed")) {
        return;
    }
    // The gadget's controller holds a few transfers before the device's silence shows.
    bool failed = false;
    // Stops at the first failure. If three writes were taken, say, the fourth would print "write 4
    // failed" with its duration, and no further level would be sent.
    for (int level = 0; level < 10 && !failed; ++level) {
        const auto start = std::chrono::steady_clock::now();
        failed = !WriteLevel(handle, level);
        check.Info("write " + std::to_string(level + 1) + (failed ? " failed" : " succeeded") +
                   " after " + std::to_string(MillisecondsSince(start)) + " ms");
    }
    check.Expect(failed, "no write to the stalled device failed");
    // Has to run before the close and the unplug, while the node exists and the transfers already
    // queued are still stuck.
    MeasureStalledNode(check, path);
    check.Expect(HidDevice_Close(handle) == kHidSuccess, "close failed");
    // The stalled program still waits in ppoll, just without watching its descriptor, so SIGTERM
    // ends it like any other.
    device->Unplug();
    check.Expect(WaitForCount(0), "the count did not drop to 0");
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong number of arguments leaves the name empty, which the test below turns into the usage
    // message and status 2.
    const std::string kindName = argc == 2 ? argv[1] : "";
    if (kindName != "uhid" && kindName != "usb") {
        std::fprintf(stderr, "usage: kernel_hid_checks uhid|usb\n");
        return 2;
    }
    const DeviceKind kind = kindName == "uhid" ? DeviceKind::kUhid : DeviceKind::kUsb;
    // The checks run one after another and share the kernel's device list. Each waits for an exact
    // device count, so a device left behind by one would fail the next.
    CheckRun run;
    run.Run(kindName + " enumerate, open and write the three reports",
            [&](Check& c) { EnumerateOpenWrite(c, kind); });
    run.Run(kindName + " two attenuators each get their own reports",
            [&](Check& c) { TwoAttenuators(c, kind); });
    run.Run(kindName + " unplug while open, then re-plug",
            [&](Check& c) { UnplugWhileOpen(c, kind); });
    run.Run(kindName + " a 2 ms ramp of 30 steps through the sequence engine arrives whole",
            [&](Check& c) { SequenceRamp(c, kind); });
    // Stalling exists for the USB kind alone: Plug passes --stall to no other.
    if (kind == DeviceKind::kUsb) {
        run.Run("usb stalled device: a write fails", [](Check& c) { StalledDevice(c); });
    }
    return run.ExitStatus();
}
