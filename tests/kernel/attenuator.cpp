// One attenuator inside the test kernel, for as long as this program runs: a uhid device, or a
// USB HID gadget (configfs, on a dummy_hcd controller) that the kernel's usbhid driver binds as
// it would a plugged-in attenuator. Prints "ready" once the device is up, then every output
// report the host sends it as one line of hex bytes. SIGTERM unplugs it and ends the program.
//
//   kernel_attenuator uhid NAME
//   kernel_attenuator usb NAME UDC [--ids VVVV:PPPP] [--stall]
//
// --stall makes the gadget stop taking reports, as a device whose firmware hangs: the few
// transfers its controller has buffers for complete, every later one waits.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/attenuator_descriptor.h"

namespace {

volatile sig_atomic_t unplugRequested = 0;

void OnTerminate(int) {
    unplugRequested = 1;
}

// SIGTERM stays blocked except inside ppoll, so it cannot slip in between a check and a wait.
sigset_t BlockTerminate() {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    sigdelset(&previous, SIGTERM);
    return previous;
}

void PrintReport(const std::uint8_t* bytes, std::size_t length) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        line += hex;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void PrintReady() {
    std::printf("ready\n");
    std::fflush(stdout);
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "kernel_attenuator: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

int RunUhid(const std::string& name, const sigset_t& waitMask) {
    const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return Fail("/dev/uhid");
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name,
                  "Dravix test attenuator");
    std::snprintf(reinterpret_cast<char*>(event.u.create2.uniq), sizeof event.u.create2.uniq, "%s",
                  name.c_str());
    event.u.create2.rd_size = sizeof kAttenuatorReportDescriptor;
    std::memcpy(event.u.create2.rd_data, kAttenuatorReportDescriptor,
                sizeof kAttenuatorReportDescriptor);
    event.u.create2.bus = BUS_USB;
    event.u.create2.vendor = 0x10C4;
    event.u.create2.product = 0x82CD;
    event.u.create2.version = 0x0100;
    if (write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
        return Fail("UHID_CREATE2");
    }
    pollfd watch{fd, POLLIN, 0};
    while (!unplugRequested) {
        if (ppoll(&watch, 1, nullptr, &waitMask) < 0) {
            continue;
        }
        uhid_event received{};
        if (read(fd, &received, sizeof received) <= 0) {
            continue;
        }
        if (received.type == UHID_START) {
            PrintReady();
        } else if (received.type == UHID_OUTPUT) {
            PrintReport(received.u.output.data, received.u.output.size);
        }
    }
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    if (write(fd, &destroy, sizeof destroy) != static_cast<ssize_t>(sizeof destroy)) {
        return Fail("UHID_DESTROY");
    }
    close(fd);
    return 0;
}

bool WriteFile(const std::string& path, const void* data, std::size_t length) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, data, length) == static_cast<ssize_t>(length);
    close(fd);
    return ok;
}

bool WriteText(const std::string& path, const std::string& text) {
    return WriteFile(path, text.data(), text.size());
}

// The gadget's tree stays in configfs across unplugs, so a re-plug is the same device again;
// only its ids are set anew each time, while it is unbound.
bool CreateGadget(const std::string& dir, const std::string& name, const std::string& ids) {
    if (access(dir.c_str(), F_OK) == 0) {
        return WriteText(dir + "/idVendor", "0x" + ids.substr(0, 4)) &&
               WriteText(dir + "/idProduct", "0x" + ids.substr(5, 4));
    }
    const std::string function = dir + "/functions/hid.0";
    const std::string config = dir + "/configs/c.1";
    return mkdir(dir.c_str(), 0755) == 0 && WriteText(dir + "/idVendor", "0x" + ids.substr(0, 4)) &&
           WriteText(dir + "/idProduct", "0x" + ids.substr(5, 4)) &&
           WriteText(dir + "/bcdUSB", "0x0200") && WriteText(dir + "/bcdDevice", "0x0100") &&
           mkdir((dir + "/strings/0x409").c_str(), 0755) == 0 &&
           WriteText(dir + "/strings/0x409/serialnumber", name) &&
           WriteText(dir + "/strings/0x409/manufacturer", "Dravix tests") &&
           WriteText(dir + "/strings/0x409/product", "Test attenuator") &&
           mkdir(function.c_str(), 0755) == 0 && WriteText(function + "/protocol", "0") &&
           WriteText(function + "/subclass", "0") &&
           // One interrupt packet holds any of the reports whole.
           WriteText(function + "/report_length", "64") &&
           WriteFile(function + "/report_desc", kAttenuatorReportDescriptor,
                     sizeof kAttenuatorReportDescriptor) &&
           mkdir(config.c_str(), 0755) == 0 &&
           mkdir((config + "/strings/0x409").c_str(), 0755) == 0 &&
           WriteText(config + "/strings/0x409/configuration", "attenuator") &&
           WriteText(config + "/MaxPower", "100") &&
           symlink(function.c_str(), (config + "/hid.0").c_str()) == 0;
}

// The gadget side's character device, made here from the function's device number rather than
// guessed from the order in which functions were created.
int OpenGadgetNode(const std::string& dir, const std::string& name) {
    std::ifstream devFile(dir + "/functions/hid.0/dev");
    unsigned major = 0;
    unsigned minor = 0;
    char colon = 0;
    if (!(devFile >> major >> colon >> minor) || colon != ':') {
        errno = ENOENT;
        return -1;
    }
    const std::string node = "/tmp/hidg-" + name;
    unlink(node.c_str());
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(major, minor)) != 0) {
        return -1;
    }
    return open(node.c_str(), O_RDONLY | O_CLOEXEC);
}

int RunUsb(const std::string& name, const std::string& udc, const std::string& ids, bool stall,
           const sigset_t& waitMask) {
    const std::string dir = "/sys/kernel/config/usb_gadget/" + name;
    if (!CreateGadget(dir, name, ids)) {
        return Fail("creating gadget " + dir);
    }
    if (!WriteText(dir + "/UDC", udc)) {
        return Fail("binding " + name + " to " + udc);
    }
    const int fd = OpenGadgetNode(dir, name);
    if (fd < 0) {
        return Fail("gadget node of " + name);
    }
    PrintReady();
    pollfd watch{fd, POLLIN, 0};
    while (!unplugRequested) {
        if (ppoll(&watch, stall ? 0 : 1, nullptr, &waitMask) <= 0) {
            continue;
        }
        std::uint8_t report[64];
        const ssize_t got = read(fd, report, sizeof report);
        if (got > 0) {
            PrintReport(report, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    if (!WriteText(dir + "/UDC", "\n")) {
        return Fail("unbinding " + name);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const sigset_t waitMask = BlockTerminate();
    if (args.size() == 2 && args[0] == "uhid") {
        return RunUhid(args[1], waitMask);
    }
    if (args.size() >= 3 && args[0] == "usb") {
        std::string ids = "10c4:82cd";
        bool stall = false;
        for (std::size_t i = 3; i < args.size(); ++i) {
            if (args[i] == "--stall") {
                stall = true;
            } else if (args[i] == "--ids" && i + 1 < args.size() && args[i + 1].size() == 9) {
                ids = args[++i];
            } else {
                std::fprintf(stderr, "kernel_attenuator: unknown option %s\n", args[i].c_str());
                return 2;
            }
        }
        return RunUsb(args[1], args[2], ids, stall, waitMask);
    }
    std::fprintf(stderr,
                 "usage: kernel_attenuator uhid NAME\n"
                 "       kernel_attenuator usb NAME UDC [--ids VVVV:PPPP] [--stall]\n");
    return 2;
}
