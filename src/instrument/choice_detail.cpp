/*
 * Turns a failed device choice or a failed open into one line of text for the error queue.
 */
#include "instrument/choice_detail.h"

#include "base/display_text.h"
#include "base/text.h"
#include "device/choice_words.h"
#include "device/device_path.h"

namespace scpi {

std::string ChoiceDetail(const ChoiceResult& chosen, const DeviceChoice& choice) {
    // Only ambiguity gets its own wording here, because the remedy it names is a SCPI command;
    // other outcomes use the shared text.
    if (chosen.error != ChoiceError::Ambiguous) {
        return NothingChosenText(chosen, choice);
    }
    return "more than one attenuator matches; choose one with DEVice:SELect \"<path>\"";
}

std::string OpenDetail(AttenuatorConnection::OpenError error, const AttachedAttenuator& device) {
    const std::string path = device.path.value_or("");
    if (error == AttenuatorConnection::OpenError::Changed) {
        return "The attached attenuators changed while " + DisplayText(path) +
               " was being opened; nothing was written. Try again.";
    }
    // The message is built in wide text, so the path is widened first and the result narrowed
    // again.
    return DisplayText(NarrowFromWide(ConnectFailedMessage(MultiByteToWide(path.c_str()))));
}

}  // namespace scpi
