// With the udev daemon running in the test kernel: the package's rule gives the seat's user the
// attenuator's hidraw node (tag "uaccess") and group plugdev read and write access to it (mode
// 0660) when it is a USB device with the attenuator's ids, and leaves every other HID device alone:
// a USB device with other ids, and a uhid device that carries the attenuator's ids but no USB
// parent whose attributes the rule matches.
#include <dirent.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/attenuator_process.h"
#include "kernel/guest_check.h"

namespace {

struct Node {
    std::string name;     ///< hidrawN
    std::string syspath;  ///< the resolved sysfs path, which says how the device is attached
};

std::vector<Node> HidrawNodes() {
    std::vector<Node> nodes;
    if (DIR* dir = opendir("/sys/class/hidraw")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string link = std::string("/sys/class/hidraw/") + entry->d_name;
            char resolved[PATH_MAX];
            if (realpath(link.c_str(), resolved) != nullptr) {
                nodes.push_back({entry->d_name, resolved});
            }
        }
        closedir(dir);
    }
    return nodes;
}

// The node's tags as the daemon's database has them, through udevadm.
std::string Tags(const std::string& name) {
    const std::string command = "udevadm info --query=property --name=/dev/" + name;
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    std::string tags;
    char line[512];
    while (out && std::fgets(line, sizeof line, out.get()) != nullptr) {
        if (std::strncmp(line, "TAGS=", 5) == 0) {
            tags = line + 5;
            tags.erase(tags.find_last_not_of("\n") + 1);
        }
    }
    return tags;
}

void TagsOnlyTheUsbAttenuator(Check& check) {
    PlugOptions otherIds;
    otherIds.ids = "1209:0001";
    const auto attenuator = AttenuatorProcess::Plug(DeviceKind::kUsb, 0);
    const auto other = AttenuatorProcess::Plug(DeviceKind::kUsb, 1, otherIds);
    const auto virtualOne = AttenuatorProcess::Plug(DeviceKind::kUhid, 0);
    if (!check.Expect(attenuator && other && virtualOne, "a device did not come up")) {
        return;
    }
    // A gadget is "ready" once its side is bound; the host's usbhid creates the hidraw node
    // later, and the daemon can only settle events the kernel has already sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (HidrawNodes().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Each node's event has been handled, rules and all, once the daemon's queue is empty.
    check.Expect(std::system("udevadm settle --timeout=30") == 0, "udevadm settle failed");

    const std::vector<Node> nodes = HidrawNodes();
    check.Expect(nodes.size() == 3, std::to_string(nodes.size()) + " hidraw nodes, not 3");
    const group* plugdev = getgrnam("plugdev");
    check.Expect(plugdev != nullptr, "the system has no group plugdev");
    int tagged = 0;
    for (const Node& node : nodes) {
        const bool usb = node.syspath.find("/dummy_hcd.") != std::string::npos;
        const bool attenuatorIds = node.syspath.find(":10C4:82CD.") != std::string::npos;
        const std::string tags = Tags(node.name);
        const bool hasUaccess = tags.find(":uaccess:") != std::string::npos;
        check.Info(node.name + " " + (usb ? "usb" : "uhid") +
                   (attenuatorIds ? " 10c4:82cd" : " other ids") + ", tags '" + tags + "'");
        check.Expect(hasUaccess == (usb && attenuatorIds),
                     node.name + (hasUaccess ? " is tagged uaccess" : " is not tagged uaccess"));
        tagged += hasUaccess ? 1 : 0;

        struct stat info {};
        if (!check.Expect(stat(("/dev/" + node.name).c_str(), &info) == 0,
                          "/dev/" + node.name + " cannot be examined")) {
            continue;
        }
        const bool plugdevNode = plugdev != nullptr && info.st_gid == plugdev->gr_gid;
        const unsigned mode = info.st_mode & 07777;
        check.Info(node.name + " gid " + std::to_string(info.st_gid) + ", mode " +
                   std::to_string(mode >> 6) + std::to_string((mode >> 3) & 7) +
                   std::to_string(mode & 7));
        if (usb && attenuatorIds) {
            check.Expect(plugdevNode && mode == 0660,
                         node.name + " is not group plugdev with mode 0660");
        } else {
            check.Expect(!plugdevNode && (mode & 0066) == 0,
                         node.name + " is open to group plugdev or others");
        }
    }
    check.Expect(tagged == 1, std::to_string(tagged) + " nodes tagged uaccess, not 1");
}

}  // namespace

int main() {
    CheckRun run;
    run.Run(
        "udev rule tags the USB attenuator's node uaccess, group plugdev, mode 0660, and no other",
        TagsOnlyTheUsbAttenuator);
    return run.ExitStatus();
}
