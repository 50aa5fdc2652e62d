/*
 * Lists the attached attenuators, picks one of them and holds the open connection to it.
 * ListAttenuators takes a snapshot, and ChooseAttenuator works on that snapshot alone, giving back
 * either a copy of one entry or an error with its text. AttenuatorConnection::Open then opens the
 * entry by its index, which may have come to mean another device since the snapshot, so it
 * compares paths before it reports success. The connection owns the handle and closes it when
 * destroyed.
 */
#include "cli/device_selection.h"

#include <algorithm>

#include "cli/attenuator_listing.h"
#include "cli/terminal_text.h"
#include "connection/device_path.h"
#include "framework/text.h"

namespace {

// The panel's number of input buffers and time-outs: nothing reads, a write waits up to 1 s.
inline constexpr std::uint16_t kInputBuffers = 512;
inline constexpr std::uint32_t kGetReportTimeout = 0;
inline constexpr std::uint32_t kSetReportTimeout = 1000;

// A failed call gives nullopt, which keeps a string that could not be read apart from one that is
// empty.
std::optional<std::string> ReadHidString(std::uint32_t index, std::uint8_t stringType) {
    char buffer[kStringBufferLength] = {};
    if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, stringType, buffer,
                               kStringBufferLength) != kHidSuccess) {
        return std::nullopt;
    }
    // The last byte is forced to zero so that building the string stops inside the buffer even if
    // the call filled all of it.
    buffer[kStringBufferLength - 1] = '\0';
    return std::string(buffer);
}

// The added zero makes the copy look like a buffer filled by the device library, so a listed path
// and the one read back in Open go through the same conversion and can be compared.
std::wstring WidePath(const std::string& path) {
    std::string buffer = path;
    buffer.push_back('\0');
    return DevicePathFromBuffer(buffer.data(), buffer.size());
}

std::string AttachedList(const std::vector<AttachedAttenuator>& attached) {
    std::string text = "Attached attenuators (index, path, serial number, product):";
    for (const auto& device : attached) {
        text += "\n  " + ListLine(device);
    }
    return text;
}

ChoiceResult Failure(ChoiceError error, const std::string& what,
                     const std::vector<AttachedAttenuator>& attached) {
    return {error, {}, what + "\n" + AttachedList(attached)};
}

template <typename Match>
ChoiceResult ChooseMatching(const std::vector<AttachedAttenuator>& attached, Match match,
                            const std::string& key, bool severalAreAmbiguous) {
    // The pointers refer into `attached` and are used only within this call; the result carries a
    // copy of the entry.
    std::vector<const AttachedAttenuator*> found;
    for (const auto& device : attached) {
        if (match(device)) {
            found.push_back(&device);
        }
    }
    if (found.empty()) {
        return Failure(ChoiceError::NotFound, "No attached attenuator has " + key + ".", attached);
    }
    // Only the serial number search passes true here. For a path or an index the first match is
    // taken.
    if (found.size() > 1 && severalAreAmbiguous) {
        return Failure(ChoiceError::Ambiguous,
                       std::to_string(found.size()) + " attached attenuators have " + key +
                           "; choose one with --path or --index.",
                       attached);
    }
    return {ChoiceError::None, *found.front(), {}};
}

}  // namespace

std::vector<AttachedAttenuator> ListAttenuators() {
    std::vector<AttachedAttenuator> attached;
    std::uint32_t count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    // The count is asked for again after each device, so the loop follows devices that come or go
    // meanwhile: if it starts at 3 and one is unplugged while index 0 is read, it drops to 2 and
    // the loop ends after index 1.
    for (std::uint32_t index = 0; index < count;) {
        AttachedAttenuator device;
        device.index = index;
        // A string that cannot be read leaves its field without a value; the device is listed all
        // the same.
        device.path = ReadHidString(index, kPathString);
        device.serial = ReadHidString(index, kSerialString);
        device.product = ReadHidString(index, kProductString);
        attached.push_back(std::move(device));
        ++index;
        count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    }
    return attached;
}

ChoiceResult ChooseAttenuator(const std::vector<AttachedAttenuator>& attached,
                              const DeviceChoice& choice) {
    // This comes before the keys are looked at, so with nothing attached the error is NoneAttached
    // even when a path or serial number was given.
    if (attached.empty()) {
        return {ChoiceError::NoneAttached, {}, "No attenuator attached."};
    }
    // The keys are tried in the order path, serial, index; the first one set decides and the
    // others are not looked at.
    if (choice.path) {
        const std::wstring wanted = MultiByteToWide(choice.path->c_str());
        return ChooseMatching(
            attached,
            [&](const AttachedAttenuator& device) {
                return device.path && DevicePathsEqual(WidePath(*device.path), wanted);
            },
            "the path " + DisplayText(*choice.path), false);
    }
    if (choice.serial) {
        return ChooseMatching(
            attached,
            [&](const AttachedAttenuator& device) { return device.serial == choice.serial; },
            "the serial number " + DisplayText(*choice.serial), true);
    }
    if (choice.index) {
        return ChooseMatching(
            attached,
            [&](const AttachedAttenuator& device) { return device.index == *choice.index; },
            "the index " + std::to_string(*choice.index), false);
    }
    // Without a key a single attached device is taken; with two or more the user has to choose.
    if (attached.size() > 1) {
        return Failure(ChoiceError::Ambiguous,
                       std::to_string(attached.size()) +
                           " attenuators attached; choose one with --path, --serial or --index.",
                       attached);
    }
    return {ChoiceError::None, attached.front(), {}};
}

std::string DeviceName(const AttachedAttenuator& device) {
    return device.path ? DisplayText(*device.path)
                       : "the attenuator at index " + std::to_string(device.index);
}

AttenuatorConnection::~AttenuatorConnection() {
    Close();
}

// Whatever was open before is closed first, so after a failure the object holds no handle, neither
// the old nor the new. `error` is set on failure only.
bool AttenuatorConnection::Open(const AttachedAttenuator& device, std::string* error) {
    Close();
    const std::wstring wideName =
        device.path ? WidePath(*device.path) : MultiByteToWide(DeviceName(device).c_str());
    DeviceHandle handle = nullptr;
    if (HidDevice_Open(&handle, device.index, kAttenuatorVid, kAttenuatorPid, kInputBuffers) !=
        kHidSuccess) {
        // A failed open leaves a handle that owns nothing; it is dropped, not closed.
        *error = DisplayText(NarrowFromWide(ConnectFailedMessage(wideName)));
        return false;
    }
    // The handle is stored before the next check so that Close can release it if the device turns
    // out not to be open.
    m_handle = handle;
    if (HidDevice_IsOpened(m_handle) == 0) {
        Close();
        *error = DisplayText(NarrowFromWide(ConnectFailedMessage(wideName)));
        return false;
    }
    HidDevice_SetTimeouts(m_handle, kGetReportTimeout, kSetReportTimeout);
    if (device.path) {
        char buffer[kStringBufferLength] = {};
        const bool read =
            HidDevice_GetString(m_handle, kPathString, buffer, kStringBufferLength) == kHidSuccess;
        // The path read through the open handle must be the one listed for this index. A failed
        // read counts as a mismatch, because the identity of the device is then unknown.
        if (!read ||
            !DevicePathsEqual(DevicePathFromBuffer(buffer, kStringBufferLength), wideName)) {
            Close();
            *error = "The attached attenuators changed while " + DisplayText(*device.path) +
                     " was being opened; nothing was written. Try again.";
            return false;
        }
    }
    return true;
}

void AttenuatorConnection::Close() {
    if (m_handle != nullptr) {
        // The handle is gone whatever the status; a failed close leaves nothing to do.
        HidDevice_Close(m_handle);
        // Clearing the handle lets Close run again, from Open or from the destructor, without
        // closing the same handle twice.
        m_handle = nullptr;
    }
}
