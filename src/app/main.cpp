// dravix: the control panel for real attenuators, over the hidapi HID library.
#include "app/hid_zovant_app.h"
#include "framework/device_notify.h"

int main(int argc, char** argv) {
    return RunDravix(argc, argv, &AfxStartSystemDeviceSource);
}
