// Plugging and unplugging bench devices reaches windows registered for HID interfaces as
// WM_DEVICECHANGE, after the bench has changed, naming the interface by its path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "device/hid_device.h"
#include "framework/device_notify.h"
#include "framework/platform.h"
#include "framework/wnd.h"
#include "hidlib/sim/bench.h"

namespace {

// A recorder window registered for HID interfaces turns each WM_DEVICECHANGE into an entry, and
// the test compares the entries with the expected sequence. The attenuators are counted while the
// message is being handled, which shows whether the bench had already changed. The test runs no
// message loop, so the messages must arrive within the calls that plug and unplug.
struct Received {
    UINT event;
    DWORD deviceType;
    GUID classGuid;
    std::wstring name;
    std::uint32_t attenuatorsThen;  // what a window refilling its list would count
};

class DeviceChangeRecorder : public CWnd {
public:
    std::vector<Received> received;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_DEVICECHANGE) {
            return CWnd::WindowProc(message, wParam, lParam);
        }
        const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        // The fields are copied, the name into a string of its own, so an entry does not depend on
        // the record once the message is over. The count calls back into the library, so the bench
        // must be able to answer while it is still notifying.
        received.push_back({static_cast<UINT>(wParam), record->dbcc_devicetype,
                            record->dbcc_classguid, record->dbcc_name,
                            HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid)});
        return TRUE;
    }
};

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        hidsim::Reset();
        const DialogTemplate tmpl{L"Recorder",     0, 0, 100, 50, WS_POPUP | WS_CAPTION, 0,
                                  L"MS Shell Dlg", 8, {}};
        // The window has to exist first, since the registration below takes its handle.
        ASSERT_TRUE(m_recorder.Attach(CreateDialogIndirect(tmpl, nullptr)));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kHidInterfaceClassGuid;
        m_registration =
            RegisterDeviceNotification(m_recorder.m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        ASSERT_NE(m_registration, nullptr);
    }

    void TearDown() override {
        // Unregistered before the window goes, so no notification is aimed at a destroyed one.
        UnregisterDeviceNotification(m_registration);
        m_recorder.DestroyWindow();
        hidsim::Reset();
    }

    DeviceChangeRecorder m_recorder;
    HDEVNOTIFY m_registration = nullptr;
};

TEST_F(NotificationTest, PlugAndUnplugOfEveryHidDeviceAreBroadcastAfterTheChange) {
    const hidsim::DeviceId a = hidsim::Attach("sim://a");
    hidsim::DeviceProperties keyboard;
    keyboard.path = "sim://keyboard";
    // Other ids than the attenuators', so the keyboard is broadcast but leaves their count as it
    // was.
    keyboard.vid = 0x046D;
    keyboard.pid = 0xC31C;
    const hidsim::DeviceId k = hidsim::Attach(keyboard);
    // Neither 0xFF nor 0xC3 followed by "(" is valid UTF-8, so this path tests a name that cannot
    // be decoded.
    const std::string odd = "sim://\xFF-\xC3(";
    hidsim::Attach(odd);
    ASSERT_TRUE(hidsim::Detach(a));
    ASSERT_TRUE(hidsim::Detach(k));
    ASSERT_TRUE(hidsim::Reattach(a));
    // A change of settings is no plugging, so it must not add a seventh message.
    hidsim::SetOutputReportLength(a, 9);

    const auto& received = m_recorder.received;
    ASSERT_EQ(received.size(), 6u);
    const std::vector<UINT> events = {DBT_DEVICEARRIVAL,        DBT_DEVICEARRIVAL,
                                      DBT_DEVICEARRIVAL,        DBT_DEVICEREMOVECOMPLETE,
                                      DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL};
    const std::vector<std::wstring> names = {
        L"sim://a", L"sim://keyboard", MultiByteToWide(odd.c_str()),
        L"sim://a", L"sim://keyboard", L"sim://a"};
    // Attaching a gives 1, the keyboard leaves it, the odd path makes 2, unplugging a gives 1, the
    // keyboard again changes nothing, and a coming back makes 2. Messages sent before the change
    // would have given 0, 1, 1, 2, 1, 1.
    const std::vector<std::uint32_t> counts = {1, 1, 2, 1, 1, 2};
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].event, events[i]);
        EXPECT_EQ(received[i].deviceType, DBT_DEVTYP_DEVICEINTERFACE);
        EXPECT_TRUE(received[i].classGuid == kHidInterfaceClassGuid);
        EXPECT_EQ(received[i].name, names[i]);
        EXPECT_EQ(received[i].attenuatorsThen, counts[i]);
    }
    // The undecodable bytes arrive as their escapes, not dropped.
    EXPECT_EQ(received[2].name.size(), odd.size());
}

}  // namespace
