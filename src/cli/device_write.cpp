#include "cli/device_write.h"

#include <algorithm>
#include <cstdio>

#include "cli/attenuator_listing.h"
#include "cli/choice_text.h"
#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"

namespace {

// The report as the device gets it: the output report length is the device's own, and every
// byte past the payload is zero.
std::string ReportHex(const DeviceWrite& write, DeviceHandle device) {
    std::vector<std::uint8_t> bytes{write.output.id};
    bytes.insert(bytes.end(), write.output.payload.begin(), write.output.payload.end());
    bytes.resize(
        std::max<std::size_t>(bytes.size(), HidDevice_GetOutputReportBufferLength(device)));
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += hex.empty() ? "" : " ";
        hex += digits;
    }
    return hex;
}

}  // namespace

int ReportChoiceFailure(const CommandStreams& io, const ChoiceResult& chosen,
                        const DeviceChoice& choice,
                        const std::vector<AttachedAttenuator>& attached) {
    const char* kind = chosen.error == ChoiceError::NoneAttached ? failure::kNoneAttached
                       : chosen.error == ChoiceError::NotFound   ? failure::kNotFound
                                                                 : failure::kAmbiguous;
    // The first line says what went wrong; the text beneath it lists the attached attenuators,
    // which JSON gives as list --json does.
    const std::string what = ChoiceFailureText(chosen, choice);
    const std::string beneath = chosen.error == ChoiceError::NoneAttached
                                    ? std::string()
                                    : AttachedListText(attached) + "\n";
    nlohmann::ordered_json object = ErrorObject(kind, what);
    if (chosen.error != ChoiceError::NoneAttached) {
        object["error"]["attached"] = nlohmann::ordered_json::array();
        for (const auto& device : attached) {
            object["error"]["attached"].push_back(ListObject(device));
        }
    }
    return ReportFailure(io,
                         chosen.error == ChoiceError::Ambiguous ? kExitUsage : kExitDeviceFailed,
                         what, beneath, object);
}

int WriteToChosenAttenuator(const DeviceChoice& choice, const DeviceWrite& write,
                            const CommandStreams& io) {
    const auto attached = ListAttenuators();
    const ChoiceResult chosen = ChooseAttenuator(attached, choice);
    if (chosen.error != ChoiceError::None) {
        return ReportChoiceFailure(io, chosen, choice, attached);
    }
    AttenuatorConnection connection;
    const AttenuatorConnection::OpenError error = connection.Open(chosen.device);
    if (error != AttenuatorConnection::OpenError::None) {
        return ReportFailure(io, kExitDeviceFailed, failure::kOpenFailed,
                             OpenFailureText(error, chosen.device));
    }
    const bool written = WriteOutputReport(connection.Handle(), write.output);
    const std::string name = DeviceName(chosen.device);
    const std::string failed = "Failed to write " + write.report + " to " + name + ".";
    nlohmann::ordered_json object;
    if (!written) {
        object = ErrorObject(failure::kWriteFailed, failed);
    }
    object["command"] = write.command;
    object["value"] = write.value;
    object["index"] = chosen.device.index;
    object["path"] = JsonTextOrNull(chosen.device.path);
    object["serial"] = JsonTextOrNull(chosen.device.serial);
    object["report"] = ReportHex(write, connection.Handle());
    object["written"] = written;
    if (!written) {
        return ReportFailure(io, kExitDeviceFailed, failed, {}, object);
    }
    if (io.json) {
        WriteJson(io.out, object);
        io.out << '\n';
    } else {
        io.out << "Sent " << write.sent << " to " << name << ".\n";
    }
    return kExitDone;
}
