// dravix: the control panel for real attenuators, over the platform's HID library (hidapi on
// Linux, SetupAPI and hid.dll on Windows).
#include <iostream>

#include "app/command_line.h"
#include "app/hid_zovant_app.h"
#include "device/hid_device.h"
#include "framework/device_notify.h"

int main(int argc, char** argv) {
    const ProgramDescription program{"dravix", "The control panel for a USB step attenuator."};
    if (AnswerInformationOption(argc, argv, program, std::cout)) {
        return 0;
    }
    if (RefuseWithoutDisplay(argc, argv, program, std::cerr)) {
        return 1;
    }
    return RunDravix(argc, argv, [] { return AfxStartSystemDeviceSource(kHidInterfaceClassGuid); });
}
