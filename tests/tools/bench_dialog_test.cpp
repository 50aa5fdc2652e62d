// The framework's bench dialog (dravix-sim's bench window on Windows): what it lists and shows,
// and its buttons acting on the selected attenuator.
#include "bench/bench_dialog.h"

#include <array>
#include <string>

#include "framework/resources.h"
#include "hidlib_sim/bench_fixture.h"
#include "res/program_resources.h"

namespace {

// Attaches two attenuators before the dialog is created, so its list starts with them at indexes 0
// and 1. The helpers drive the dialog through WM_COMMAND, as its controls would. A failed Create
// is fatal in SetUp, so the test body does not run without a window.
class BenchDialogTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        first = hidsim::AttachAttenuator();
        second = hidsim::AttachAttenuator();
        ASSERT_TRUE(bench.Create());
    }

    void Click(int id) {
        bench.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                          reinterpret_cast<LPARAM>(bench.GetDlgItem(id)->m_hWnd));
    }

    // CB_SETCURSEL sends no CBN_SELCHANGE on Windows, so the notification is sent by hand; without
    // it the dialog would not hear of the new selection.
    void Select(int index) {
        auto* list = static_cast<CComboBox*>(bench.GetDlgItem(IDC_BENCH_DEVICES));
        list->SetCurSel(index);
        bench.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BENCH_DEVICES, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(list->m_hWnd));
    }

    std::wstring Entry(int index) const {
        std::wstring text;
        static_cast<CComboBox*>(bench.GetDlgItem(IDC_BENCH_DEVICES))->GetLBText(index, text);
        return text;
    }

    std::wstring StateLine() const {
        std::wstring text;
        bench.GetDlgItem(IDC_BENCH_STATE)->GetWindowText(text);
        return text;
    }

    bool Enabled(int id) const { return bench.GetDlgItem(id)->IsWindowEnabled() != FALSE; }

    // Declaration order matters: the scope is built from the resources, and the dialog, declared
    // last, is destroyed before both.
    const ResourceModule resources = WithBenchDialog(ProgramResources());
    const ResourceModuleScope scope{resources};
    hidsim::DeviceId first = hidsim::kNoDevice;
    hidsim::DeviceId second = hidsim::kNoDevice;
    CBenchDlg bench;
};

// The first entry is selected without any click. The second is then unplugged, so that a button
// acting on a fixed entry instead of the selected one would show in the first one's state.
TEST_F(BenchDialogTest, UnplugAndReplugActOnTheSelectedAttenuator) {
    EXPECT_EQ(Entry(0), L"sim://attenuator-1 (plugged in)");
    EXPECT_EQ(bench.SelectedDevice(), first);
    Select(1);
    ASSERT_EQ(bench.SelectedDevice(), second);
    EXPECT_TRUE(Enabled(IDC_BENCH_UNPLUG));
    EXPECT_FALSE(Enabled(IDC_BENCH_REPLUG));

    Click(IDC_BENCH_UNPLUG);
    EXPECT_FALSE(hidsim::State(second)->attached);
    EXPECT_TRUE(hidsim::State(first)->attached);
    EXPECT_EQ(Entry(1), L"sim://attenuator-2 (unplugged)");
    EXPECT_EQ(bench.SelectedDevice(), second) << "the list keeps the selection when it changes";
    EXPECT_FALSE(Enabled(IDC_BENCH_UNPLUG));
    EXPECT_TRUE(Enabled(IDC_BENCH_REPLUG));

    Click(IDC_BENCH_REPLUG);
    EXPECT_TRUE(hidsim::State(second)->attached);
    EXPECT_EQ(Entry(1), L"sim://attenuator-2 (plugged in)");
}

// The fixture's two attenuators plus the added one make three, so the new entry is at index 2.
TEST_F(BenchDialogTest, AddPlugsInANewAttenuatorAndSelectsIt) {
    Click(IDC_BENCH_ADD);
    ASSERT_EQ(hidsim::AttachedDevices().size(), 3u);
    const hidsim::DeviceId added = hidsim::AttachedDevices().back();
    EXPECT_EQ(bench.SelectedDevice(), added);
    EXPECT_EQ(Entry(2), L"sim://attenuator-3 (plugged in)");
}

TEST_F(BenchDialogTest, TheStateLineFollowsHandlesAndReportsOfTheSelectedDevice) {
    EXPECT_EQ(StateLine(), L"0 open handles");
    CountAttenuators();
    const DeviceHandle handle = OpenAt(0);
    ASSERT_NE(handle, nullptr);
    // The level is in the third byte, 0x0C, which the state line shows as 12 dB; the bytes not
    // listed are zero.
    std::array<std::uint8_t, hidsim::kDefaultOutputReportLength> report{0x03, 0x00, 0x0C};
    ASSERT_EQ(HidDevice_SetOutputReport_Interrupt(handle, report.data(), report.size()),
              kHidSuccess);
    EXPECT_EQ(StateLine(), L"1 open handle, last level 12 dB");
    HidDevice_Close(handle);
}

}  // namespace
