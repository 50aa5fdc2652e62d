// The device list: filled from the enumeration in its order, identified by path, refilled
// while keeping the operator's choice.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "device/device_path.h"
#include "framework/device_notify.h"
#include "support/panel_fixture.h"

namespace {

using Entries = std::vector<std::wstring>;

class DeviceListTest : public PanelTest {
protected:
    /// The window stops hearing of plugging and unplugging, so the bench can change under it.
    void StopNotifications() {
        UnregisterDeviceNotification(panel->m_hDevNotify);
        // An unregistered handle must not stay in the window.
        panel->m_hDevNotify = nullptr;
    }
    void Select(int index) { panel->m_comboDevices.SetCurSel(index); }
};

// With nothing selected the lookup fails and leaves the caller's string as it was. Closing up then
// has no path to look for, so the enumeration count must not move.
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
    // With one device attached, 99 cannot be a real index, so any write to it would show.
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
    // The second of two equal texts is chosen, but the refill searches by text and stops at the
    // first match, so the choice moves from entry 2 to entry 1.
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

    // The hook changes the bench in the middle of the walk. Here the count drops from 3 to 2 at
    // index 0, and a walk trusting the count read at the start would go on to an index that is
    // gone.
    hidsim::SetEnumerationHook([&](std::uint32_t index) {
        if (index == 0) {
            hidsim::Detach(c);
        }
    });
    panel->RefreshDeviceList();
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://b"}));

    // Replaces the first hook. The count grows from 2 to 3 at index 1, so the walk must go on to
    // index 2 to list the newcomer.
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
    // Chosen with the list open, this is the entry about to be unplugged.
    Select(1);

    hidsim::Detach(b);  // its removal notification tries to refill
    hidsim::Attach("sim://c");
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://b"}));
    EXPECT_EQ(Selected(), L"sim://b");

    // Closing up finds the chosen path no longer attached and makes up for the refills held back;
    // the choice then falls back to the first entry.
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
    // Unlike closing up, dropping down refills even though the chosen device is still attached.
    Notify(IDC_DEVICE_LIST, CBN_DROPDOWN);
    EXPECT_EQ(ListEntries(), (Entries{L"sim://a", L"sim://b", L"sim://c"}));
    EXPECT_EQ(Selected(), L"sim://b");
}

// Under a UTF-8 locale: a path holding the UTF-8 form of U+F7D4 next to one holding the single
// byte D4 (which the list writes as an escape), and one whose bytes the C library decodes to a
// value above U+10FFFF. Each is an entry of its own that reads back as its device.
class DeviceListUtf8Test : public DeviceListTest {
protected:
    void SetUp() override {
        // Copied into a string because the next setlocale call may overwrite what the pointer
        // refers to. It is saved before the skip, since TearDown runs after a skip too and needs
        // the name.
        previous = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            GTEST_SKIP() << "no C.UTF-8 locale";
        }
    }
    // The locale belongs to the whole process, so later tests would decode paths differently if it
    // stayed.
    void TearDown() override { std::setlocale(LC_CTYPE, previous.c_str()); }
    std::string previous;
};

TEST_F(DeviceListUtf8Test, LookalikeAndUndecodablePathsAreEntriesOfTheirOwn) {
    // EF 9F 94 decodes to F7D4. D4 alone opens a two-byte sequence that never follows. F4 90 80 80
    // works out to 110000, one above the highest code point.
    const hidsim::DeviceId devices[] = {hidsim::Attach("sim://\xEF\x9F\x94"),
                                        hidsim::Attach("sim://\xD4"),
                                        hidsim::Attach("sim://\xF4\x90\x80\x80")};
    Open();
    const Entries entries = ListEntries();
    ASSERT_EQ(entries.size(), 3u);
    // If the escape for the lone byte equalled the real character, both entries would lead to the
    // same device.
    EXPECT_FALSE(DevicePathsEqual(entries[0], entries[1]));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Select(i);
        Click(IDC_CONNECT);
        ASSERT_TRUE(Checked(IDC_CONNECT));
        EXPECT_EQ(hidsim::DeviceOf(panel->m_hidDevice), devices[i]);
        // Disconnects again; otherwise the next round's first click would disconnect instead of
        // connecting to its entry.
        Click(IDC_CONNECT);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
