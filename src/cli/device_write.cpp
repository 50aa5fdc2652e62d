/*
 * Carries out a write command from the user's choice to the exit status, for one attenuator or for
 * several. Each path takes one listing, resolves aliases and chooses against it, opens the device,
 * sends the report, records what was written and prints text or JSON. The version for several
 * finishes choosing and opening for all devices before it sends anything, then waits for one
 * writer per device. Failures to choose go through ReportChoiceFailure, which needs the choice as
 * the user gave it, not the resolved one.
 */
#include "cli/device_write.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/display_text.h"
#include "cli/attenuator_listing.h"
#include "cli/choice_text.h"
#include "cli/cli_state.h"
#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/serve_config.h"
#include "device/attenuator_writer.h"

namespace {

// The report as the device gets it: the output report length is the device's own, and every
// byte past the payload is zero.
std::string ReportHex(const DeviceWrite& write, DeviceHandle device) {
    // The larger of the two lengths is used, so resizing pads and never cuts: report id 2 with the
    // single payload byte 12 and a device length of 4 gives "02 0C 00 00".
    std::vector<std::uint8_t> bytes{write.output.id};
    bytes.insert(bytes.end(), write.output.payload.begin(), write.output.payload.end());
    bytes.resize(
        std::max<std::size_t>(bytes.size(), HidDevice_GetOutputReportBufferLength(device)));
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        // Two hex digits and the terminating zero need three of the four characters.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += hex.empty() ? "" : " ";
        hex += digits;
    }
    return hex;
}

}  // namespace

// `chosen` must hold an error: whatever is neither NoneAttached nor NotFound is reported as
// ambiguous. The alias is resolved again here because callers hand over the choice as it was
// typed.
int ReportChoiceFailure(const CommandStreams& io, const ChoiceResult& chosen,
                        const DeviceChoice& given,
                        const std::vector<AttachedAttenuator>& attached) {
    const DeviceChoice choice = ResolveAlias(given, io.Aliases(), attached);
    const char* kind = chosen.error == ChoiceError::NoneAttached ? failure::kNoneAttached
                       : chosen.error == ChoiceError::NotFound   ? failure::kNotFound
                                                                 : failure::kAmbiguous;
    // The first line says what went wrong; the text beneath it lists the attached attenuators,
    // which JSON gives as list --json does.
    // The alias is what the user typed and what the file must be checked for: its serial number
    // alone would send them looking for a device they never named.
    std::string what =
        chosen.error == ChoiceError::NotFound ? AliasNotAttachedText(given, io) : std::string();
    // An empty text means that the error is not NotFound or that no alias was involved, so the
    // general wording for the resolved choice is used.
    if (what.empty()) {
        what = ChoiceFailureText(chosen, choice);
    } else {
        // Appended rather than "A" + …: GCC 12 at -O3 sees a memcpy overlap that is not there
        // in the operator+ of a literal and a temporary (-Wrestrict), and warnings are errors.
        std::string sentence(1, 'A');
        // Copying starts at the second character, which replaces the small first letter: "alias
        // bench (serial 42, ...) is not attached" becomes "Alias bench (serial 42, ...) is not
        // attached." This relies on AliasNotAttachedText starting with "alias".
        sentence.append(what, 1, std::string::npos).append(1, '.');
        what = std::move(sentence);
    }
    const std::string beneath = chosen.error == ChoiceError::NoneAttached
                                    ? std::string()
                                    : AttachedListText(attached) + "\n";
    nlohmann::ordered_json object = ErrorObject(kind, what);
    // The "attached" array is left out when nothing is attached, just as the text then has no list
    // beneath it.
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

// This takes a fresh listing on each call, so the result may not fit a listing the caller took
// earlier.
DeviceChoice ResolveAliasAmongAttached(const DeviceChoice& given, const CommandStreams& io) {
    return ResolveAlias(given, io.Aliases(), ListAttenuators());
}

std::string AliasNotAttachedText(const DeviceChoice& given, const CommandStreams& io) {
    // An alias can stand in the path or in the serial number, with the path looked at first. A
    // choice by index, or without a key, leaves `name` null and ends in the empty text below.
    const std::string* name = given.path ? &*given.path : given.serial ? &*given.serial : nullptr;
    const std::string* serial = name != nullptr ? FindAlias(io.Aliases(), *name) : nullptr;
    if (serial == nullptr) {
        return {};
    }
    // It has neither a capital letter nor a full stop, so that a caller can build it into a
    // sentence of its own.
    return "alias " + DisplayText(*name) + " (serial " + DisplayText(*serial) + ", from " +
           DisplayText(io.config->file) + ") is not attached";
}

int WriteToChosenAttenuator(const DeviceChoice& given, const DeviceWrite& write,
                            const CommandStreams& io) {
    // One listing serves the alias, the choice and the failure text, so all three speak of the
    // same devices and indexes.
    const auto attached = ListAttenuators();
    const DeviceChoice choice = ResolveAlias(given, io.Aliases(), attached);
    const ChoiceResult chosen = ChooseAttenuator(attached, choice);
    if (chosen.error != ChoiceError::None) {
        return ReportChoiceFailure(io, chosen, given, attached);
    }
    // The connection lives until the function returns, so every return below closes the device.
    AttenuatorConnection connection;
    const AttenuatorConnection::OpenError error = connection.Open(chosen.device);
    if (error != AttenuatorConnection::OpenError::None) {
        return ReportFailure(io, kExitDeviceFailed, failure::kOpenFailed,
                             OpenFailureText(error, chosen.device));
    }
    // The result is kept instead of returning at once, because a failed write is reported with the
    // same members as a successful one.
    const bool written = WriteOutputReport(connection.Handle(), write.output);
    const std::string name = DeviceName(chosen.device);
    const std::string failed = "Failed to write " + write.report + " to " + name + ".";
    nlohmann::ordered_json object;
    // The error object comes first since assigning it later would replace the members added below;
    // being ordered, the JSON then starts with "error".
    if (!written) {
        object = ErrorObject(failure::kWriteFailed, failed);
    }
    object["command"] = write.command;
    object["value"] = write.value;
    object["index"] = chosen.device.index;
    object["path"] = JsonTextOrNull(chosen.device.path);
    object["serial"] = JsonTextOrNull(chosen.device.serial);
    // The connection must still be open here, as the report length is asked of the device.
    object["report"] = ReportHex(write, connection.Handle());
    object["written"] = written;
    if (!written) {
        return ReportFailure(io, kExitDeviceFailed, failed, {}, object);
    }
    // This is reached only after a successful write, so a failed one does not change the record of
    // what was last written.
    RecordCliWrites({CliWritten(chosen.device, write.command, write.value)}, io);
    if (io.json) {
        WriteJson(io.out, object);
        io.out << '\n';
    } else {
        io.out << "Sent " << write.sent << " to " << name << ".\n";
    }
    return kExitDone;
}

int WriteToSeveralAttenuators(const std::vector<DeviceChoice>& choices, const DeviceWrite& write,
                              const CommandStreams& io) {
    const auto attached = ListAttenuators();
    std::vector<AttachedAttenuator> devices;
    // Any choice that fails ends the command here, before a device has been opened.
    for (const DeviceChoice& given : choices) {
        const DeviceChoice choice = ResolveAlias(given, io.Aliases(), attached);
        const ChoiceResult chosen = ChooseAttenuator(attached, choice);
        if (chosen.error != ChoiceError::None) {
            return ReportChoiceFailure(io, chosen, given, attached);
        }
        for (const AttachedAttenuator& earlier : devices) {
            // Devices are compared by index within the one listing, so the same attenuator is
            // caught even when it is named in two ways, say once by alias and once by path.
            if (earlier.index == chosen.device.index) {
                return ReportFailure(io, kExitUsage, failure::kUsage,
                                     DeviceName(chosen.device) + " is named twice.");
            }
        }
        devices.push_back(chosen.device);
    }
    // The connections are declared outside the writers' block, so the handles outlast the writers
    // and are still open for ReportHex. If one open fails, returning closes those already opened,
    // and nothing has been written.
    std::vector<std::unique_ptr<AttenuatorConnection>> connections;
    for (const AttachedAttenuator& device : devices) {
        connections.push_back(std::make_unique<AttenuatorConnection>());
        const AttenuatorConnection::OpenError error = connections.back()->Open(device);
        if (error != AttenuatorConnection::OpenError::None) {
            return ReportFailure(io, kExitDeviceFailed, failure::kOpenFailed,
                                 OpenFailureText(error, device));
        }
    }
    // Every writer is running before the first report is handed over, so that the reports go
    // out together and a slow attenuator holds up none of the others.
    std::vector<bool> written(devices.size(), false);
    {
        std::vector<std::unique_ptr<AttenuatorWriter>> writers;
        for (const auto& connection : connections) {
            writers.push_back(std::make_unique<AttenuatorWriter>(connection->Handle()));
        }
        std::mutex mutex;
        std::condition_variable allDone;
        std::size_t done = 0;
        for (std::size_t i = 0; i < writers.size(); ++i) {
            writers[i]->Post(write.output, [&, i](const WriteOutcome& outcome) {
                std::lock_guard lock(mutex);
                // The lock guards `written` as well as `done`: a vector of bool packs its elements
                // into shared words, so two threads setting different elements without it would
                // race.
                written[i] = outcome.written;
                ++done;
                // Notifying while the lock is held keeps the waiting thread from leaving the wait
                // and destroying `allDone` before this call is finished.
                allDone.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so outcomes that arrived before the wait began
        // are not missed. This wait also keeps the captured local variables alive until the last
        // outcome is in.
        allDone.wait(lock, [&] { return done == writers.size(); });
    }
    const bool all = std::all_of(written.begin(), written.end(), [](bool ok) { return ok; });
    nlohmann::ordered_json object;
    object["command"] = write.command;
    object["value"] = write.value;
    object["devices"] = nlohmann::ordered_json::array();
    std::string text;
    std::string failures;
    // Each device gets its entry whether or not its write succeeded. The two texts are collected
    // apart because they go to different streams.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string name = DeviceName(devices[i]);
        const std::string failed = "Failed to write " + write.report + " to " + name + ".";
        nlohmann::ordered_json one;
        if (!written[i]) {
            one = ErrorObject(failure::kWriteFailed, failed);
            failures += io.program + ": " + failed + "\n";
        } else {
            text += "Sent " + write.sent + " to " + name + ".\n";
        }
        one["index"] = devices[i].index;
        one["path"] = JsonTextOrNull(devices[i].path);
        one["serial"] = JsonTextOrNull(devices[i].serial);
        one["report"] = ReportHex(write, connections[i]->Handle());
        // An element of a vector of bool is a proxy object, so the cast turns it into a real bool
        // for the JSON.
        one["written"] = static_cast<bool>(written[i]);
        object["devices"].push_back(one);
    }
    object["written"] = all;
    // Writes that succeeded are recorded even if others failed, since those attenuators did get
    // the new value.
    std::vector<state::AttenuatorState> recorded;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (written[i]) {
            recorded.push_back(CliWritten(devices[i], write.command, write.value));
        }
    }
    RecordCliWrites(recorded, io);
    // With JSON the failures stand inside the device entries and `io.err` gets nothing here. As
    // text, a mixed outcome prints to both streams: with two devices and one failure, one line
    // goes to each.
    if (io.json) {
        WriteJson(io.out, object);
        io.out << '\n';
    } else {
        io.out << text;
        io.err << failures;
    }
    return all ? kExitDone : kExitDeviceFailed;
}
