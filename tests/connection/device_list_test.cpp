// The device list: filled from the enumeration in its order, identified by path, refilled
// while keeping the operator's choice.
#include <gtest/gtest.h>

#include <vector>

#include "connection/device_path.h"
#include "framework/device_notify.h"
#include "support/panel_fixture.h"

namespace {

using Entries = std::vector<std::wstring>;

class DeviceListTest : public PanelTest {
protected:
    /// The window stops hearing of plugging and unplugging, so the bench can change under it.
    void StopNotifications() {
        UnregisterDeviceNotification(panel->m_hDevNotify);
        panel->m_hDevNotify = nullptr;
    }
    void Select(int index) { panel->m_comboDevices.SetCurSel(index); }
};

TEST_F(DeviceListTest, EmptyBenchGivesAnEmptyListAndCloseUpDoesNotEnumerate) {
    Open();
    EXPECT_TRUE(ListEntries().empty());
    EXPECT_EQ(panel->m_comboDevices.GetCurSel(), -1);
    std::wstring path = L"untouched";
    EXPECT_FALSE(panel->GetSelectedDevicePath(path));
    EXPECT_EQ(path, L"untouched");

    const auto enumerations = hidsim::Calls().numHidDevices;
    Notify(IDC_DEVICE_LIST, CBN_CLOSEUP);
    EXPECT_EQ(hidsim::Calls().numHidDevices, enumerations);
}

TEST_F(DeviceListTest, UnreadablePathGetsNoEntryAndIndexesStayTheLibrarys) {
    hidsim::Attach("sim://a");
    const auto unreadable = hidsim::Attach("sim://b");
    hidsim::Attach("sim://c");
    hidsim::SetFaults(unreadable, {.unreadablePath = true});
    Open();
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://c"}));
    std::uint32_t index = 99;
    EXPECT_TRUE(panel->FindDeviceIndexByPath(L"sim://c", index));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DeviceListTest, FindLeavesTheIndexAloneWhenNothingMatches) {
    hidsim::Attach("sim://a");
    Open();
    std::uint32_t index = 99;
    EXPECT_FALSE(panel->FindDeviceIndexByPath(L"sim://missing", index));
    EXPECT_EQ(index, 99u);
}

TEST_F(DeviceListTest, SelectionFollowsTheDeviceToItsNewIndex) {
    const auto a = hidsim::Attach("sim://a");
    hidsim::Attach("sim://b");
    Open();
    StopNotifications();
    Select(1);
    hidsim::Detach(a);
    hidsim::Reattach(a);
    panel->RefreshDeviceList();
    EXPECT_EQ(ListEntries(), (Entries{L"sim://b", L"sim://a"}));
    EXPECT_EQ(panel->m_comboDevices.GetCurSel(), 0);
    EXPECT_EQ(Selected(), L"sim://b");
}

TEST_F(DeviceListTest, UnpluggedSelectionFallsBackToTheFirstEntryOrNone) {
    hidsim::Attach("sim://a");
    const auto b = hidsim::Attach("sim://b");
    Open();
    Select(1);
    hidsim::Detach(b);
    EXPECT_EQ(Selected(), L"sim://a");

    hidsim::Detach(hidsim::AttachedDevices().front());
    EXPECT_TRUE(ListEntries().empty());
    EXPECT_EQ(panel->m_comboDevices.GetCurSel(), -1);
}

TEST_F(DeviceListTest, RememberedTextMatchesAnEntryDifferingOnlyInCase) {
    hidsim::Attach("sim://a");
    const auto upper = hidsim::Attach("SIM://DEVICE");
    Open();
    StopNotifications();
    Select(1);
    hidsim::Detach(upper);
    hidsim::Attach("sim://device");
    panel->RefreshDeviceList();
    EXPECT_EQ(Selected(), L"sim://device");
}

TEST_F(DeviceListTest, DuplicatePathsAreBothListedAndTheLowerIndexWins) {
    hidsim::Attach("sim://a");
    hidsim::Attach("sim://same");
    hidsim::Attach("sim://same");
    Open();
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://same", L"sim://same"}));
    std::uint32_t index = 0;
    EXPECT_TRUE(panel->FindDeviceIndexByPath(L"sim://same", index));
    EXPECT_EQ(index, 1u);
    Select(2);
    panel->RefreshDeviceList();
    EXPECT_EQ(panel->m_comboDevices.GetCurSel(), 1);
}

TEST_F(DeviceListTest, WalkFollowsTheCountWhenItDropsOrGrows) {
    hidsim::Attach("sim://a");
    hidsim::Attach("sim://b");
    const auto c = hidsim::Attach("sim://c");
    Open();
    StopNotifications();

    hidsim::SetEnumerationHook([&](std::uint32_t index) {
        if (index == 0) {
            hidsim::Detach(c);
        }
    });
    panel->RefreshDeviceList();
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://b"}));

    hidsim::SetEnumerationHook([&](std::uint32_t index) {
        if (index == 1) {
            hidsim::Attach("sim://late");
        }
    });
    panel->RefreshDeviceList();
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://b", L"sim://late"}));
}

TEST_F(DeviceListTest, RefillWhileDroppedDownChangesNothingUntilCloseUp) {
    hidsim::Attach("sim://a");
    const auto b = hidsim::Attach("sim://b");
    Open();
    panel->m_comboDevices.ShowDropDown(TRUE);
    ASSERT_TRUE(panel->m_comboDevices.GetDroppedState());
    Select(1);

    hidsim::Detach(b);  // its removal notification tries to refill
    hidsim::Attach("sim://c");
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://b"}));
    EXPECT_EQ(Selected(), L"sim://b");

    panel->m_comboDevices.ShowDropDown(FALSE);
    EXPECT_FALSE(panel->m_comboDevices.GetDroppedState());
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://c"}));
    EXPECT_EQ(Selected(), L"sim://a");
}

TEST_F(DeviceListTest, CloseUpWithAnAttachedSelectionDoesNotRefill) {
    hidsim::Attach("sim://a");
    Open();
    StopNotifications();
    hidsim::Attach("sim://b");
    Notify(IDC_DEVICE_LIST, CBN_CLOSEUP);
    EXPECT_EQ(ListEntries(), Entries{L"sim://a"});
}

TEST_F(DeviceListTest, DropDownRefillsKeepingTheChoice) {
    hidsim::Attach("sim://a");
    hidsim::Attach("sim://b");
    Open();
    StopNotifications();
    Select(1);
    hidsim::Attach("sim://c");
    Notify(IDC_DEVICE_LIST, CBN_DROPDOWN);
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://b", L"sim://c"}));
    EXPECT_EQ(Selected(), L"sim://b");
}

struct PathCase {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
};

class DevicePathComparisonTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePathComparisonTest, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(DevicePathsEqual(GetParam().a, GetParam().b), GetParam().equal);
    EXPECT_EQ(DevicePathsEqual(GetParam().b, GetParam().a), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Paths, DevicePathComparisonTest,
                         ::testing::Values(PathCase{L"/dev/hidraw3", L"/dev/hidraw3", true},
                                           PathCase{L"\\\\?\\HID#VID_10C4&PID_82CD",
                                                    L"\\\\?\\hid#vid_10c4&pid_82cd", true},
                                           PathCase{L"/dev/HIDRAW3", L"/dev/hidraw4", false},
                                           PathCase{L"/dev/\u00C4", L"/dev/\u00E4", false},
                                           PathCase{L"/dev/hidraw3", L"/dev/hidraw33", false},
                                           PathCase{L"", L"", true}, PathCase{L"[", L"{", false}));

}  // namespace
