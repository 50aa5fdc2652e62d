/*
 * Turns a device choice, and the outcome of making it, into sentences for the user; the key is
 * tested in the order path, serial number, index.
 */
#include "device/choice_words.h"

#include "base/display_text.h"

std::string ChoiceKeyText(const DeviceChoice& choice) {
    if (choice.path) {
        return "the path " + DisplayText(*choice.path);
    }
    if (choice.serial) {
        return "the serial number " + DisplayText(*choice.serial);
    }
    // NotFound arises only for a choice with a key, so the fallback 0 does not reach that message.
    return "the index " + std::to_string(choice.index.value_or(0));
}

std::string NothingChosenText(const ChoiceResult& chosen, const DeviceChoice& choice) {
    switch (chosen.error) {
        case ChoiceError::NoneAttached:
            return "No attenuator attached.";
        case ChoiceError::NotFound:
            return "No attached attenuator has " + ChoiceKeyText(choice) + ".";
        case ChoiceError::None:
        case ChoiceError::Ambiguous:
            break;
    }
    return {};
}
