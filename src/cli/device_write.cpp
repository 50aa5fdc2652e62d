#include "cli/device_write.h"

#include "cli/exit_status.h"

int WriteToChosenAttenuator(const DeviceChoice& choice, const DeviceWrite& write,
                            const CommandStreams& io) {
    const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), choice);
    if (chosen.error != ChoiceError::None) {
        io.err << "dravix-cli: " << chosen.message << '\n';
        return chosen.error == ChoiceError::Ambiguous ? kExitUsage : kExitDeviceFailed;
    }
    AttenuatorConnection connection;
    std::string error;
    if (!connection.Open(chosen.device, &error)) {
        io.err << "dravix-cli: " << error << '\n';
        return kExitDeviceFailed;
    }
    const std::string name = DeviceName(chosen.device);
    if (!write.write(connection.Handle())) {
        io.err << "dravix-cli: Failed to write " << write.report << " to " << name << ".\n";
        return kExitDeviceFailed;
    }
    io.out << "Sent " << write.sent << " to " << name << ".\n";
    return kExitDone;
}
