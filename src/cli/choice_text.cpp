/*
 * Words the outcomes of choosing and opening a device for the terminal. Failures that are not
 * ambiguities are worded by the device layer; ambiguous ones are worded here because they name
 * command-line options. Device strings are escaped on the way out.
 */
#include "cli/choice_text.h"

#include "base/display_text.h"
#include "base/text.h"
#include "cli/attenuator_listing.h"
#include "device/choice_words.h"
#include "device/device_path.h"

std::string DeviceName(const AttachedAttenuator& device) {
    return device.path ? DisplayText(*device.path)
                       : "the attenuator at index " + std::to_string(device.index);
}

std::string ChoiceFailureText(const ChoiceResult& chosen, const DeviceChoice& choice) {
    if (chosen.error != ChoiceError::Ambiguous) {
        return NothingChosenText(chosen, choice);
    }
    // No particular device was asked for and several are attached, so any of the three options can
    // settle it.
    if (chosen.key == ChoiceKey::Only) {
        return std::to_string(chosen.matching) +
               " attenuators attached; choose one with --path, --serial or --index.";
    }
    // The given key already matched several devices, so --serial is not offered here.
    return std::to_string(chosen.matching) + " attached attenuators have " + ChoiceKeyText(choice) +
           "; choose one with --path or --index.";
}

std::string AttachedListText(const std::vector<AttachedAttenuator>& attached) {
    std::string text = "Attached attenuators (index, path, serial number, product):";
    for (const auto& device : attached) {
        text += "\n  " + ListLine(device);
    }
    return text;
}

std::string OpenFailureText(AttenuatorConnection::OpenError error,
                            const AttachedAttenuator& device) {
    if (error == AttenuatorConnection::OpenError::Changed) {
        return "The attached attenuators changed while " + DeviceName(device) +
               " was being opened; nothing was written. Try again.";
    }
    // The raw path is used because the whole message is escaped below.
    const std::string name = device.path ? *device.path : DeviceName(device);
    // The message is built as wide text, so the path goes to wide and back. Undecodable bytes
    // survive as escapes that NarrowFromWide reverses, and DisplayText comes last to make control
    // bytes visible.
    return DisplayText(NarrowFromWide(ConnectFailedMessage(MultiByteToWide(name.c_str()))));
}
