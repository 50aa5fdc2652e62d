/*
 * Lists the attached attenuators, picks one by the user's choice and opens it. ListAttenuators
 * takes a copy of the enumeration, ResolveAlias may turn an alias into a serial number,
 * ChooseAttenuator selects an entry, and AttenuatorConnection opens that entry by its index. An
 * index holds only for the enumeration it came from, so Open compares paths again once the device
 * is open. Failures travel as result values for the caller to word.
 */
#include "device/device_selection.h"

#include "base/text.h"
#include "device/device_path.h"
#include "device/open_parameters.h"

namespace {

// A failed read becomes nullopt, which keeps "no string" apart from a string that is present but
// empty.
std::optional<std::string> ReadHidString(std::uint32_t index, std::uint8_t stringType) {
    char buffer[kStringBufferLength] = {};
    if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, stringType, buffer,
                               kStringBufferLength) != kHidSuccess) {
        return std::nullopt;
    }
    buffer[kStringBufferLength - 1] = '\0';
    return std::string(buffer);
}

// Works on a copy with a zero added, because DevicePathFromBuffer overwrites the last byte of its
// buffer; without the extra byte the path would lose its last character.
std::wstring WidePath(const std::string& path) {
    std::string buffer = path;
    buffer.push_back('\0');
    return DevicePathFromBuffer(buffer.data(), buffer.size());
}

template <typename Match>
ChoiceResult ChooseMatching(const std::vector<AttachedAttenuator>& attached, Match match,
                            ChoiceKey key, bool severalAreAmbiguous) {
    // The pointers refer into `attached`, which outlives them; the one chosen is copied into the
    // result.
    std::vector<const AttachedAttenuator*> found;
    for (const auto& device : attached) {
        if (match(device)) {
            found.push_back(&device);
        }
    }
    if (found.empty()) {
        return {ChoiceError::NotFound, {}, key, 0};
    }
    // With two matches, a serial number gives Ambiguous with matching 2, while a path gives the
    // first entry with matching 1.
    if (found.size() > 1 && severalAreAmbiguous) {
        return {ChoiceError::Ambiguous, {}, key, found.size()};
    }
    return {ChoiceError::None, *found.front(), key, 1};
}

}  // namespace

std::vector<AttachedAttenuator> ListAttenuators() {
    std::vector<AttachedAttenuator> attached;
    std::uint32_t count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    for (std::uint32_t index = 0; index < count;) {
        AttachedAttenuator device;
        device.index = index;
        device.path = ReadHidString(index, kPathString);
        device.serial = ReadHidString(index, kSerialString);
        device.product = ReadHidString(index, kProductString);
        attached.push_back(std::move(device));
        ++index;
        // Each count takes a new snapshot, so it comes after all three strings of an entry have
        // been read from the same one. If two devices are attached and one goes after index 0, the
        // count drops to 1 and the walk ends with one entry.
        count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    }
    return attached;
}

ChoiceResult ChooseAttenuator(const std::vector<AttachedAttenuator>& attached,
                              const DeviceChoice& choice) {
    if (attached.empty()) {
        return {ChoiceError::NoneAttached, {}, KeyOf(choice), 0};
    }
    // The keys are tried in the same order as in KeyOf, so the key reported is the one used.
    if (choice.path) {
        const std::wstring wanted = MultiByteToWide(choice.path->c_str());
        return ChooseMatching(
            attached,
            [&](const AttachedAttenuator& device) {
                return device.path && DevicePathsEqual(WidePath(*device.path), wanted);
            },
            ChoiceKey::Path, false);
    }
    if (choice.serial) {
        return ChooseMatching(
            attached,
            [&](const AttachedAttenuator& device) { return device.serial == choice.serial; },
            ChoiceKey::Serial, true);
    }
    if (choice.index) {
        return ChooseMatching(
            attached,
            [&](const AttachedAttenuator& device) { return device.index == *choice.index; },
            ChoiceKey::Index, false);
    }
    // Without a key the choice stands only if there is a single candidate; the empty list was
    // dealt with above.
    if (attached.size() > 1) {
        return {ChoiceError::Ambiguous, {}, ChoiceKey::Only, attached.size()};
    }
    return {ChoiceError::None, attached.front(), ChoiceKey::Only, 1};
}

DeviceChoice ResolveAlias(const DeviceChoice& choice, const DeviceAliases& aliases,
                          const std::vector<AttachedAttenuator>& attached) {
    // Only a serial number needs this look at the attached devices: alias names cannot hold '/',
    // '\\' or ':', which sets them apart from paths.
    if (choice.serial) {
        for (const AttachedAttenuator& device : attached) {
            if (device.serial == choice.serial) {
                return choice;
            }
        }
    }
    return ResolveAlias(choice, aliases);
}

ChoiceKey KeyOf(const DeviceChoice& choice) {
    return choice.path     ? ChoiceKey::Path
           : choice.serial ? ChoiceKey::Serial
           : choice.index  ? ChoiceKey::Index
                           : ChoiceKey::Only;
}

AttenuatorConnection::~AttenuatorConnection() {
    Close();
}

AttenuatorConnection::OpenError AttenuatorConnection::Open(const AttachedAttenuator& device) {
    // Lets go of an earlier device first, so the object never holds more than one handle.
    Close();
    DeviceHandle handle = nullptr;
    if (HidDevice_Open(&handle, device.index, kAttenuatorVid, kAttenuatorPid, kInputBufferCount) !=
        kHidSuccess) {
        // A failed open leaves a handle that owns nothing; it is dropped, not closed.
        return OpenError::OpenFailed;
    }
    // Stored before the checks that follow, so that Close can release it when one of them fails.
    m_handle = handle;
    if (HidDevice_IsOpened(m_handle) == 0) {
        Close();
        return OpenError::OpenFailed;
    }
    HidDevice_SetTimeouts(m_handle, kGetReportTimeoutMs, kSetReportTimeoutMs);
    // An entry listed without a path has nothing to compare with, so it is opened on its index
    // alone.
    if (device.path) {
        char buffer[kStringBufferLength] = {};
        const bool read =
            HidDevice_GetString(m_handle, kPathString, buffer, kStringBufferLength) == kHidSuccess;
        if (!read || !DevicePathsEqual(DevicePathFromBuffer(buffer, kStringBufferLength),
                                       WidePath(*device.path))) {
            Close();
            return OpenError::Changed;
        }
    }
    return OpenError::None;
}

void AttenuatorConnection::Close() {
    if (m_handle != nullptr) {
        // The handle is gone whatever the status; a failed close leaves nothing to do.
        HidDevice_Close(m_handle);
        // Nulling the handle makes a second Close, such as the destructor's after an explicit one,
        // do nothing.
        m_handle = nullptr;
    }
}
