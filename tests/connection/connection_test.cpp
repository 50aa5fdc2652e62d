// The connection lifecycle and the reaction to device notifications, row by row of the
// window's state table, on the simulated bench.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/hid_device.h"
#include "framework/device_notify.h"
#include "support/panel_fixture.h"

namespace {

// The controls whose enabled state follows the connection. ExpectPresentation walks this table, so
// an id added here is checked in both states by the tests that call it.
constexpr int kConnectedOnly[] = {IDC_CHOOSE_STEPS, IDC_SET_STEPS, IDC_SET_LEVEL,
                                  IDC_ENABLE_SWITCHING, IDC_RESET_J3};

class ConnectionTest : public PanelTest {
protected:
    // Checks the button's check and text, the list and the dependent controls together, so a
    // transition that updates just some of them fails. The device list is the opposite of the
    // rest: it is enabled while disconnected.
    void ExpectPresentation(bool connected) {
        EXPECT_EQ(Checked(IDC_CONNECT), connected);
        EXPECT_EQ(Text(IDC_CONNECT), connected ? L"&Disconnect" : L"&Connect");
        EXPECT_EQ(Enabled(IDC_DEVICE_LIST), !connected);
        for (int id : kConnectedOnly) {
            EXPECT_EQ(Enabled(id), connected) << "control " << id;
        }
    }

    void SelectEntry(int index) { panel->m_comboDevices.SetCurSel(index); }

    /// Attaches two attenuators, opens the window, selects `index` and connects.
    hidsim::DeviceId ConnectTo(int index) {
        // Both devices are attached before the window opens, so entry 0 is the first and entry 1
        // the second. Their ids stay in the members for tests that act on the one not connected.
        first = hidsim::Attach("sim://first");
        second = hidsim::Attach("sim://second");
        Open();
        SelectEntry(index);
        Click(IDC_CONNECT);
        return index == 0 ? first : second;
    }

    // Also asked about devices already detached, so the bench's state of a device has to outlive
    // its unplugging.
    std::size_t OpenHandles(hidsim::DeviceId id) { return hidsim::State(id)->openHandles; }

    // Both hold kNoDevice until ConnectTo runs; tests that attach their own devices keep the ids
    // in locals instead.
    hidsim::DeviceId first = hidsim::kNoDevice;
    hidsim::DeviceId second = hidsim::kNoDevice;
};

TEST_F(ConnectionTest, StartsDisconnectedWithTheListFilledAndRegistered) {
    hidsim::Attach("sim://first");
    Open();
    ExpectPresentation(false);
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://first"});
    EXPECT_EQ(Selected(), L"sim://first");
    EXPECT_NE(panel->m_hDevNotify, nullptr);
}

// The open count tells a click that did nothing from one that tried to open and failed silently.
TEST_F(ConnectionTest, ClickWithAnEmptyListDoesNothingVisible) {
    Open();
    Click(IDC_CONNECT);
    ExpectPresentation(false);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(hidsim::Calls().open, 0u);
}

TEST_F(ConnectionTest, ClickOnAPathNoLongerAttachedSaysNothingAndDoesNotRefill) {
    const auto device = hidsim::Attach("sim://first");
    Open();
    // Without notifications the window does not learn of the unplugging.
    UnregisterDeviceNotification(panel->m_hDevNotify);
    // The registration is gone, so the window must not be left holding its handle.
    panel->m_hDevNotify = nullptr;
    hidsim::Detach(device);

    // The stale entry still gives the click a path to look for, but the enumeration no longer
    // holds it. The attempt ends there, before any open call, and the old entry stays in the list.
    Click(IDC_CONNECT);
    ExpectPresentation(false);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://first"});
    EXPECT_EQ(hidsim::Calls().open, 0u);
}

TEST_F(ConnectionTest, FailedOpenNamesTheWholePathThenShowsDisconnected) {
    // The path holds printf conversions. A message that used it as a format string would read
    // arguments that are not there; the whole path has to come out as plain text.
    const auto device = hidsim::Attach("sim://bench/%s%n/attenuator");
    hidsim::SetFaults(device, {.failOpen = true});
    Open();
    Click(IDC_CONNECT);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, L"Failed to connect to sim://bench/%s%n/attenuator.");
    EXPECT_EQ(boxes.boxes[0].caption, L"dravix");
    // The message box type packs several choices into one value; the mask keeps the icon bits, so
    // the button choice does not affect the comparison.
    EXPECT_EQ(boxes.boxes[0].type & 0xF0u, MB_ICONWARNING);
    ExpectPresentation(false);
    EXPECT_EQ(HidDevice_IsOpened(panel->m_hidDevice), 0);
}

TEST_F(ConnectionTest, FailedOpenLeavingAHandleStillReadsAsDisconnected) {
    // With this setting a failed open leaves something in the caller's handle, so a non-null
    // handle alone must not count as connected.
    hidsim::SetFailedOpenHandle(hidsim::FailedOpenHandle::Sentinel);
    const auto device = hidsim::Attach("sim://first");
    hidsim::SetFaults(device, {.failOpen = true});
    Open();
    Click(IDC_CONNECT);
    ExpectPresentation(false);
    // The next click tries to connect again rather than to close what the failed open left.
    hidsim::SetFaults(device, {});
    Click(IDC_CONNECT);
    ExpectPresentation(true);
    EXPECT_EQ(hidsim::DeviceOf(panel->m_hidDevice), device);
}

TEST_F(ConnectionTest, SuccessfulOpenSetsTimeoutsAndShowsConnected) {
    const auto device = ConnectTo(1);
    ExpectPresentation(true);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(hidsim::DeviceOf(panel->m_hidDevice), device);
    // The test sets no timeouts itself, so this pair can come only from the connecting click.
    EXPECT_EQ(hidsim::State(device)->timeouts, (hidsim::Timeouts{0, 1000}));
}

TEST_F(ConnectionTest, ConnectsByPathNotByListPosition) {
    // The unreadable index gets no entry, so entry 1 is enumeration index 2.
    hidsim::Attach("sim://a");
    const auto hidden = hidsim::Attach("sim://b");
    const auto target = hidsim::Attach("sim://c");
    hidsim::SetFaults(hidden, {.unreadablePath = true});
    Open();
    SelectEntry(1);
    Click(IDC_CONNECT);
    EXPECT_EQ(hidsim::DeviceOf(panel->m_hidDevice), target);
}

// One outcome of the close call, with the message texts the operator should then see; an empty
// list means no box at all.
struct CloseCase {
    const char* name;
    bool closeFails;
    std::vector<std::wstring> messages;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class DisconnectClickTest : public ConnectionTest,
                            public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DisconnectClickTest, DropsTheHandleWhateverTheCloseSays) {
    const auto device = ConnectTo(0);
    // Set after connecting, so the fault bears on the close made by the next click.
    hidsim::SetFaults(device, {.failClose = GetParam().closeFails});
    Click(IDC_CONNECT);
    EXPECT_EQ(boxes.Texts(), GetParam().messages);
    EXPECT_EQ(panel->m_hidDevice, nullptr);
    // Expected in both cases: a close that reports failure still must not leave a handle open on
    // the bench.
    EXPECT_EQ(OpenHandles(device), 0u);
    ExpectPresentation(false);
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Close, DisconnectClickTest,
                         ::testing::Values(CloseCase{"Succeeds", false, {}},
                                           CloseCase{"Fails", true, {L"Failed to disconnect."}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, UnpluggingTheOpenDeviceDisconnectsAndRefills) {
    const auto device = ConnectTo(1);
    // The expectations follow at once, so the removal must be handled before Detach returns. Entry
    // 1 was selected and is gone; the selection falls back to the entry left.
    hidsim::Detach(device);
    ExpectPresentation(false);
    EXPECT_EQ(OpenHandles(device), 0u);
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://first"});
    EXPECT_EQ(Selected(), L"sim://first");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ConnectionTest, UnpluggingTheOpenDeviceWhoseCloseFailsSaysSo) {
    const auto device = ConnectTo(0);
    hidsim::SetFaults(device, {.failClose = true});
    hidsim::Detach(device);
    // The message is the same as after a click on the button, and the handle is dropped just the
    // same.
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Failed to disconnect."});
    EXPECT_EQ(panel->m_hidDevice, nullptr);
    ExpectPresentation(false);
}

TEST_F(ConnectionTest, RemovalMatchesTheOpenDeviceIgnoringAsciiCase) {
    const auto device = ConnectTo(0);
    // The notice is broadcast by hand and the device stays attached on the bench. The disconnect
    // can therefore come only from comparing the path in the record, given here in capitals, with
    // that of the open device.
    AfxBroadcastDeviceInterfaceChange(DBT_DEVICEREMOVECOMPLETE, kHidInterfaceClassGuid,
                                      L"SIM://FIRST");
    ExpectPresentation(false);
    EXPECT_EQ(OpenHandles(device), 0u);
}

TEST_F(ConnectionTest, OtherDevicesComingAndGoingKeepTheConnection) {
    const auto device = ConnectTo(1);
    // The connected device moves from entry 1 to entry 0, so the connection must not depend on its
    // position.
    hidsim::Detach(first);
    ExpectPresentation(true);
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://second"});

    hidsim::Attach("sim://third");
    ExpectPresentation(true);
    EXPECT_EQ(ListEntries(), (std::vector<std::wstring>{L"sim://second", L"sim://third"}));
    EXPECT_EQ(Selected(), L"sim://second");
    EXPECT_EQ(hidsim::DeviceOf(panel->m_hidDevice), device);
}

TEST_F(ConnectionTest, NotificationsWhileDisconnectedRefillTheList) {
    hidsim::Attach("sim://first");
    Open();
    // A new device joins at the end of the enumeration, and the refilled list shows the same
    // order.
    const auto second = hidsim::Attach("sim://second");
    EXPECT_EQ(ListEntries(), (std::vector<std::wstring>{L"sim://first", L"sim://second"}));
    hidsim::Detach(second);
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://first"});
    ExpectPresentation(false);
}

TEST_F(ConnectionTest, DestroyedWhileConnectedClosesTheDeviceAndUnregisters) {
    const auto device = ConnectTo(0);
    CloseWindow();
    EXPECT_EQ(OpenHandles(device), 0u);
    EXPECT_EQ(panel->m_hidDevice, nullptr);
    EXPECT_EQ(panel->m_hDevNotify, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    // Nothing reaches the window any more.
    const auto enumerations = hidsim::Calls().numHidDevices;
    // The count before this line already includes what opening and closing the window caused, so a
    // difference now would mean that the arrival still reached it.
    hidsim::Attach("sim://late");
    EXPECT_EQ(hidsim::Calls().numHidDevices, enumerations);
}

TEST_F(ConnectionTest, DestroyedWhileDisconnectedOnlyUnregisters) {
    const auto device = hidsim::Attach("sim://first");
    hidsim::SetFaults(device, {.failClose = true});
    Open();
    CloseWindow();
    // No close is attempted when nothing is open.
    EXPECT_EQ(hidsim::State(device)->closes, 0u);
    EXPECT_EQ(panel->m_hDevNotify, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ConnectionTest, DestroyIgnoresAFailingClose) {
    const auto device = ConnectTo(0);
    // The same fault brings up "Failed to disconnect." after a click; during destruction it must
    // pass without a box.
    hidsim::SetFaults(device, {.failClose = true});
    CloseWindow();
    EXPECT_EQ(OpenHandles(device), 0u);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A message box runs a nested loop in which notifications are still handled.
TEST_F(ConnectionTest, NotificationsDuringTheConnectFailureMessageLeaveAConsistentState) {
    const auto failing = hidsim::Attach("sim://failing");
    const auto other = hidsim::Attach("sim://other");
    hidsim::SetFaults(failing, {.failOpen = true});
    Open();
    // Runs while the box is up, inside the click handler. The three notifications refill the list
    // under it, so when the box returns the handler must not rely on entries or indexes it read
    // before.
    boxes.duringBox = [&](const RecordedBox&) {
        hidsim::Detach(other);
        hidsim::Detach(failing);
        hidsim::Attach("sim://new");
    };
    Click(IDC_CONNECT);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Failed to connect to sim://failing."});
    ExpectPresentation(false);
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://new"});
    EXPECT_EQ(hidsim::LiveHandles(), 0u);
}

TEST_F(ConnectionTest, RemovalDuringTheDisconnectFailureMessageOnlyRefills) {
    const auto device = ConnectTo(0);
    hidsim::SetFaults(device, {.failClose = true});
    // The handle has to be dropped before the box is shown. Otherwise this removal would find the
    // device still open, close it again and bring up a second message; the single text below rules
    // that out.
    boxes.duringBox = [&](const RecordedBox&) { hidsim::Detach(device); };
    Click(IDC_CONNECT);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Failed to disconnect."});
    ExpectPresentation(false);
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://second"});
    EXPECT_EQ(hidsim::LiveHandles(), 0u);
}

TEST_F(ConnectionTest, PathThatDoesNotDecodeIsListedAndConnectable) {
    // The last two bytes are not valid UTF-8. The entry's text must still lead back to the device
    // for connecting, and the removal record must still match it.
    const auto device = hidsim::Attach("sim://attenuator-\xff\xfe");
    Open();
    ASSERT_EQ(ListEntries().size(), 1u);
    Click(IDC_CONNECT);
    ExpectPresentation(true);
    EXPECT_EQ(hidsim::DeviceOf(panel->m_hidDevice), device);
    hidsim::Detach(device);
    ExpectPresentation(false);
}

// Records that the window must ignore without reading past them or refilling.
std::vector<unsigned char> InterfaceRecord(DWORD declaredSize, DWORD type, const std::wstring& name,
                                           bool terminate) {
    const std::size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<unsigned char> bytes(nameOffset + (name.size() + 1) * sizeof(wchar_t), 0);
    // The fields are copied bytewise because the buffer is a plain byte array, not a record
    // object.
    std::memcpy(bytes.data(), &declaredSize, sizeof declaredSize);
    std::memcpy(bytes.data() + offsetof(DEV_BROADCAST_HDR, dbch_devicetype), &type, sizeof type);
    std::memcpy(bytes.data() + nameOffset, name.c_str(),
                (name.size() + (terminate ? 1 : 0)) * sizeof(wchar_t));
    // Cut to end exactly at the last character, so a search for the terminator that ignores the
    // record's size would run off the buffer.
    if (!terminate) {
        bytes.resize(nameOffset + name.size() * sizeof(wchar_t));
    }
    return bytes;
}

// One notification that must be ignored; apart from a null record, each is built by
// InterfaceRecord. With nullRecord set, the record is built but not passed.
struct IgnoredCase {
    const char* name;
    UINT event;
    bool nullRecord;
    DWORD size;  // 0: the record's true size
    DWORD type;
    bool terminated;
};

class IgnoredNotificationTest : public ConnectionTest,
                                public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredNotificationTest, ChangesNothingAndAnswersOne) {
    const auto device = ConnectTo(0);
    const auto& c = GetParam();
    // The name is the connected device's own path, so acting on the record by mistake would show
    // as a disconnect. The size is written as 0 first and filled in below, once the buffer's
    // length is known.
    auto record = InterfaceRecord(0, c.type, L"sim://first", c.terminated);
    const DWORD size = c.size != 0 ? c.size : static_cast<DWORD>(record.size());
    std::memcpy(record.data(), &size, sizeof size);
    const auto enumerations = hidsim::Calls().numHidDevices;

    const LRESULT result = SendMessage(panel->m_hWnd, WM_DEVICECHANGE, c.event,
                                       c.nullRecord ? 0 : reinterpret_cast<LPARAM>(record.data()));
    EXPECT_EQ(result, 1);
    ExpectPresentation(true);
    EXPECT_EQ(hidsim::DeviceOf(panel->m_hidDevice), device);
    EXPECT_EQ(hidsim::Calls().numHidDevices, enumerations);
}

// Two cases have an event to ignore, two a record of another type, and four a missing or malformed
// record. A declared 8 bytes is less than the 12-byte header; 20 covers the header but ends before
// the name.
INSTANTIATE_TEST_SUITE_P(
    Records, IgnoredNotificationTest,
    ::testing::Values(
        IgnoredCase{"QueryRemove", 0x8001, false, 0, DBT_DEVTYP_DEVICEINTERFACE, true},
        IgnoredCase{"NodesChanged", 0x0007, false, 0, DBT_DEVTYP_DEVICEINTERFACE, true},
        IgnoredCase{"VolumeRecord", DBT_DEVICEREMOVECOMPLETE, false, 0, DBT_DEVTYP_VOLUME, true},
        IgnoredCase{"PortRecord", DBT_DEVICEARRIVAL, false, 0, DBT_DEVTYP_PORT, true},
        IgnoredCase{"NullRecord", DBT_DEVICEREMOVECOMPLETE, true, 0, 0, true},
        IgnoredCase{"ShorterThanHeader", DBT_DEVICEREMOVECOMPLETE, false, 8,
                    DBT_DEVTYP_DEVICEINTERFACE, true},
        IgnoredCase{"ShorterThanInterfaceRecord", DBT_DEVICEREMOVECOMPLETE, false, 20,
                    DBT_DEVTYP_DEVICEINTERFACE, true},
        IgnoredCase{"NameWithoutTerminator", DBT_DEVICEREMOVECOMPLETE, false, 0,
                    DBT_DEVTYP_DEVICEINTERFACE, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
