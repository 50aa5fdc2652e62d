/*
 * Words the messages for a device choice that failed and for a chosen device that did not open.
 * Paths and serial numbers pass through DisplayText before they enter a message.
 */
#include "scpi/choice_detail.h"

#include "base/display_text.h"
#include "base/text.h"
#include "device/device_path.h"

namespace scpi {

// The path goes before the serial number and that before the index, so a choice with several keys
// is described by the first one set.
std::string KeyText(const DeviceChoice& choice) {
    if (choice.path) {
        return "the path " + DisplayText(*choice.path);
    }
    if (choice.serial) {
        return "the serial number " + DisplayText(*choice.serial);
    }
    return "the index " + std::to_string(choice.index.value_or(0));
}

std::string ChoiceDetail(const ChoiceResult& chosen, const DeviceChoice& choice) {
    switch (chosen.error) {
        case ChoiceError::None:
            return {};
        case ChoiceError::NoneAttached:
            return "No attenuator attached.";
        case ChoiceError::NotFound:
            return "No attached attenuator has " + KeyText(choice) + ".";
        case ChoiceError::Ambiguous:
            break;
    }
    return "more than one attenuator matches; choose one with DEVice:SELect \"<path>\"";
}

std::string OpenDetail(AttenuatorConnection::OpenError error, const AttachedAttenuator& device) {
    const std::string path = device.path.value_or("");
    // Changed has its own text here; other errors share the connect failure message, which is
    // built wide and then narrowed.
    if (error == AttenuatorConnection::OpenError::Changed) {
        return "The attached attenuators changed while " + DisplayText(path) +
               " was being opened; nothing was written. Try again.";
    }
    return DisplayText(NarrowFromWide(ConnectFailedMessage(MultiByteToWide(path.c_str()))));
}

}  // namespace scpi
