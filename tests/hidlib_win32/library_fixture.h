// The Win32 library over a fresh fake platform, with the calls the tests repeat.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "hidlib_win32/fake_platform.h"

namespace hidwin {

inline FakeInterface Attenuator(std::u16string path) {
    FakeInterface entry;
    entry.path = std::move(path);
    return entry;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }
    void TearDown() override {
        for (DeviceHandle handle : m_handles) {
            HidDevice_Close(handle);
        }
    }

    static std::uint32_t Count() {
        return HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    }

    static std::optional<std::string> HidString(std::uint32_t index, std::uint8_t type) {
        std::vector<char> buffer(kStringBufferLength, '#');
        if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, type, buffer.data(),
                                   kStringBufferLength) != kHidSuccess) {
            return std::nullopt;
        }
        return std::string(buffer.data());
    }

    /// Opens the device at `index` of the last count; the fixture closes it at the end.
    DeviceHandle Open(std::uint32_t index) {
        DeviceHandle handle = nullptr;
        if (HidDevice_Open(&handle, index, kAttenuatorVid, kAttenuatorPid, 512) != kHidSuccess) {
            EXPECT_EQ(handle, nullptr) << "a failed open leaves a null handle";
            return nullptr;
        }
        m_handles.push_back(handle);
        return handle;
    }

    /// Closes a handle Open gave, here rather than at the end.
    HidStatus Close(DeviceHandle handle) {
        std::erase(m_handles, handle);
        return HidDevice_Close(handle);
    }

private:
    std::vector<DeviceHandle> m_handles;
};

}  // namespace hidwin
