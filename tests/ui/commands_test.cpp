// The attenuation commands: the prologue every command runs, the report each one writes, and
// the step controls and indicators, in the program's window and in one that has the optional
// controls.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/resources.h"
#include "res/program_resources.h"
#include "support/panel_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// WithOptionalControls and the enabling test both read this list, so the controls put into the
// window are the ones checked later.
constexpr int kOptionalStepControls[] = {1004, 1012};

// The program's resources with the main window extended by two of the optional step controls
// (created disabled, so enabling them shows) and all eight step indicators (created visible).
ResourceModule WithOptionalControls() {
    // Held by value, so the controls added below stay in this module and the plain-window cases
    // still get the program's own resources.
    ResourceModule module = ProgramResources();
    auto& items = module.dialogs.at(IDD_MAIN).items;
    short x = 200;
    for (int id : kOptionalStepControls) {
        items.push_back({ControlClass::Button, id, L"Step", x, 2, 20, 10,
                         WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON | WS_TABSTOP});
        x += 22;
    }
    // Ids run from 1034 to 1041 and have to match kStepIndicatorIds, through which IndicatorsShown
    // finds them. Left edges run from 10 to 66 in steps of 8, which leaves 2 units between
    // indicators 6 wide.
    for (int i = 0; i < 8; ++i) {
        items.push_back({ControlClass::Static, 1034 + i, L"o", static_cast<short>(10 + 8 * i), 124,
                         6, 8, WS_CHILD | WS_VISIBLE | SS_LEFT});
    }
    return module;
}

struct Command {
    const char* name;
    int id;
    Bytes report;                        // with level 12 and the start-up step count 8
    const wchar_t* writeFailureMessage;  // null: a failed write passes without a message
};

// Reports stand here without padding; 0x0C is the level 12. In a step report the first N bytes
// after 0x01 are 0x00 and the rest 0xFF, so the start-up count of 8 gives eight zeros, while a
// count of 3 gives three zeros and five 0xFF.
const std::vector<Command> kCommands = {
    {"SetLevel", IDC_SET_LEVEL, {0x03, 0x00, 0x0C}, L"Failed to set the level."},
    {"SetSteps", IDC_SET_STEPS, {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
    {"ChooseSteps", IDC_CHOOSE_STEPS, {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
    {"EnableSwitching", IDC_ENABLE_SWITCHING, {0x02, 0x01}, nullptr},
    {"ResetJ3", IDC_RESET_J3, {0x02, 0x00}, L"Failed to disable blink pattern"},
};

struct CommandCase {
    Command command;
    bool optionalControls;
};

// Five commands in the plain window, then the same five in the extended one: ten cases.
std::vector<CommandCase> CommandCases() {
    std::vector<CommandCase> cases;
    for (bool optional : {false, true}) {
        for (const Command& c : kCommands) {
            cases.push_back({c, optional});
        }
    }
    return cases;
}

// gtest needs distinct names within a suite, so the suffix separates the two runs of a command:
// SetLevel and SetLevel_WithOptionalControls.
std::string CaseName(const ::testing::TestParamInfo<CommandCase>& info) {
    return std::string(info.param.command.name) +
           (info.param.optionalControls ? "_WithOptionalControls" : "");
}

class CommandTest : public PanelTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // The scope has to be in place before a test body calls Open(), or the window would come up
    // without the extra controls. In the plain cases it stays empty.
    void SetUp() override {
        if (GetParam().optionalControls) {
            scope.emplace(module);
        }
    }

    /// One attenuator of report length 65, connected, with `level` in the field.
    hidsim::DeviceId ConnectWithLevel(const std::wstring& level) {
        const auto device = hidsim::Attach("sim://attenuator", 65);
        Open();
        Click(IDC_CONNECT);
        // EXPECT rather than ASSERT, since gtest's fatal checks cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Checked(IDC_CONNECT));
        SetLevelText(level);
        return device;
    }

    // Fills its own copy with zeros up to the device's report length: {0x02, 0x01} becomes 65
    // bytes, 63 of them added. A report longer than `length` would be cut.
    static Bytes Padded(Bytes report, std::size_t length) {
        report.resize(length, 0x00);
        return report;
    }

    // Keep this above scope: members are destroyed in reverse order, so the scope ends before the
    // module it was built from.
    ResourceModule module = WithOptionalControls();
    std::optional<ResourceModuleScope> scope;
};

TEST_P(CommandTest, WritesExactlyOneReportAndSaysNothing) {
    const auto device = ConnectWithLevel(L"12");
    Click(GetParam().command.id);
    const auto reports = hidsim::Reports(device);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].delivered());
    EXPECT_EQ(reports[0].bytes, Padded(GetParam().command.report, 65));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_P(CommandTest, FailedWriteIsReportedOnlyByTheLevelAndReset) {
    const auto device = ConnectWithLevel(L"12");
    hidsim::SetFaults(device, {.failWrite = true});
    Click(GetParam().command.id);
    // The simulator logs a failed write too, so one entry means the command tried once and did not
    // retry.
    EXPECT_EQ(hidsim::Reports(device).size(), 1u);
    const wchar_t* message = GetParam().command.writeFailureMessage;
    const std::vector<std::wstring> expected =
        message != nullptr ? std::vector<std::wstring>{message} : std::vector<std::wstring>{};
    EXPECT_EQ(boxes.Texts(), expected);
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.caption, L"dravix");
        EXPECT_EQ(box.type & 0xF0u, MB_ICONWARNING);
    }
    EXPECT_TRUE(Checked(IDC_CONNECT));  // a failed write leaves the connection alone
}

TEST_P(CommandTest, OutOfRangeLevelStopsEveryCommand) {
    const auto device = ConnectWithLevel(L"31");
    Click(GetParam().command.id);
    EXPECT_TRUE(hidsim::Reports(device).empty());
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Enter an integer between 0 and 30."});
    EXPECT_EQ(GetFocus(), Control(IDC_LEVEL));
}

// At the first click both the number and the device are missing, and the message is about the
// number: the level is validated before the connection is checked.
TEST_P(CommandTest, WithoutADeviceTheExchangeSpeaksFirst) {
    Open();
    SetLevelText(L"abc");
    Click(GetParam().command.id);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Enter an integer."});

    boxes.boxes.clear();
    SetLevelText(L"12");
    Click(GetParam().command.id);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Please connect to a device first."});
}

TEST_P(CommandTest, HandleTheLibraryCallsClosedMeansConnectFirst) {
    const auto device = ConnectWithLevel(L"12");
    // The window still shows Connected, but the library no longer has the device open.
    hidsim::Reset();
    Click(GetParam().command.id);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Please connect to a device first."});
    EXPECT_TRUE(hidsim::Reports(device).empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::ValuesIn(CommandCases()), CaseName);

// Nine bytes is the exact length of a step report, so these tests compare without padding. They
// run in the program's own window.
class StepCommandTest : public PanelTest {
protected:
    hidsim::DeviceId Connect() {
        const auto device = hidsim::Attach("sim://attenuator", 9);
        Open();
        Click(IDC_CONNECT);
        SetLevelText(L"12");
        return device;
    }
};

TEST_F(StepCommandTest, SetWithChooseStepsClearedDoesNothing) {
    const auto device = Connect();
    panel->CheckDlgButton(IDC_CHOOSE_STEPS, BST_UNCHECKED);
    Click(IDC_SET_STEPS);
    EXPECT_TRUE(hidsim::Reports(device).empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StepCommandTest, StepCountIsTheSelectedEntry) {
    const auto device = Connect();
    // Index 2 is the entry "3". No CBN_SELCHANGE follows, so the commands must read the selection
    // at the click itself.
    panel->m_comboStepCount.SetCurSel(2);
    Click(IDC_SET_STEPS);
    Click(IDC_CHOOSE_STEPS);
    const Bytes three = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto reports = hidsim::Reports(device);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].bytes, three);
    EXPECT_EQ(reports[1].bytes, three);
    EXPECT_EQ(hidsim::State(device)->lastStepCount, 3);
}

class OptionalControlsTest : public PanelTest {
protected:
    OptionalControlsTest() : scope(module) {}

    std::vector<bool> IndicatorsShown() const {
        std::vector<bool> shown;
        for (int id : kStepIndicatorIds) {
            shown.push_back((GetWindowStyle(Control(id)) & WS_VISIBLE) != 0);
        }
        return shown;
    }

    // Setting the selection from code raises no notification, so the one a user's choice would
    // cause is sent by hand. `index` counts from 0, and -1 clears the selection.
    void SelectStepEntry(int index) {
        panel->m_comboStepCount.SetCurSel(index);
        Notify(IDC_STEP_COUNT, CBN_SELCHANGE);
    }

    ResourceModule module = WithOptionalControls();
    ResourceModuleScope scope;
};

TEST_F(OptionalControlsTest, ChooseStepsEnablesTheStepControlsEvenWhenValidationFails) {
    Open();
    for (int id : kOptionalStepControls) {
        ASSERT_FALSE(Enabled(id));
    }
    SetLevelText(L"31");
    Click(IDC_CHOOSE_STEPS);
    for (int id : kOptionalStepControls) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Enter an integer between 0 and 30."});
}

TEST_F(OptionalControlsTest, SelectingAStepCountShowsThatManyIndicators) {
    Open();
    SelectStepEntry(2);
    EXPECT_EQ(IndicatorsShown(),
              (std::vector<bool>{true, true, true, false, false, false, false, false}));
    SelectStepEntry(7);
    EXPECT_EQ(IndicatorsShown(), std::vector<bool>(8, true));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OptionalControlsTest, IndicatorCountsBeyondTheListClamp) {
    Open();
    // The indicators are created visible, so hiding them first gives the call with 12 something to
    // change, and that call in turn gives -5 something to hide.
    panel->ShowStepIndicators(0);
    EXPECT_EQ(IndicatorsShown(), std::vector<bool>(8, false));
    panel->ShowStepIndicators(12);
    EXPECT_EQ(IndicatorsShown(), std::vector<bool>(8, true));
    panel->ShowStepIndicators(-5);
    EXPECT_EQ(IndicatorsShown(), std::vector<bool>(8, false));
}

TEST_F(OptionalControlsTest, StepCountChangeWithoutSelectionDoesNothing) {
    Open();
    // Two shown indicators differ from the outcomes a mishandled -1 could give, such as none (-1 +
    // 1) or all eight.
    panel->ShowStepIndicators(2);
    SelectStepEntry(-1);
    EXPECT_EQ(IndicatorsShown(),
              (std::vector<bool>{true, true, false, false, false, false, false, false}));
}

TEST_F(StepCommandTest, MissingOptionalControlsAreSkippedSilently) {
    Open();
    panel->EnableStepControls();
    panel->ShowStepIndicators(3);
    Notify(IDC_STEP_COUNT, CBN_SELCHANGE);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(Enabled(IDC_STEP_COUNT));
}

}  // namespace
