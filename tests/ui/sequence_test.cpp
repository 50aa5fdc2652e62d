// The Sequence window on the simulated bench: its entry in the system menu, each ramp, hop list
// and profile reaching the attenuator as the engine's builders and profile reader plan it (the
// CLI's ramp, hop and play build the same), what keeps Start disabled, and the one-writer rule:
// Stop, Disconnect, unplugging, closing the window and Set Level while a run goes on.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/display_text.h"
#include "base/text.h"
#include "sequence/profile.h"
#include "sequence/sequence.h"
#include "support/panel_fixture.h"
#include "support/window_activation.h"
#include "ui/sequence_dlg.h"

namespace {

// The attached attenuators use this length, and Levels checks that the reports it reads are padded
// to it.
constexpr std::size_t kReportLength = 65;

// Drives the Sequence window by sending messages to its controls and judges a run by the reports
// the simulated device received. Connected comes first in most tests, because the helpers look
// controls up through the panel's open Sequence window and read reports through the device member.
class SequenceWindowTest : public PanelTest {
protected:
    /// One attenuator, connected, with the Sequence window open on it.
    CSequenceDlg& Connected(const std::string& serial = {}) {
        hidsim::DeviceProperties properties;
        properties.path = "sim://attenuator";
        properties.outputReportLength = kReportLength;
        properties.serial = serial;
        device = hidsim::Attach(properties);
        Open();
        Click(IDC_CONNECT);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void
        // and this one returns the window.
        EXPECT_TRUE(Checked(IDC_CONNECT));
        SendMessage(panel->m_hWnd, WM_SYSCOMMAND, IDM_SEQUENCE, 0);
        EXPECT_NE(panel->m_sequenceDlg, nullptr);
        return *panel->m_sequenceDlg;
    }

    // Looked up afresh at each call, so it needs the Sequence window to exist at that moment.
    HWND Item(int id) const { return GetDlgItem(panel->m_sequenceDlg->m_hWnd, id); }
    void Type(int id, const std::wstring& text) {
        SendMessage(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // The click notification goes straight to the window, past the button itself. A disabled
    // button does not stop it, so where that matters the test checks SequenceEnabled first.
    void Press(int id) {
        SendMessage(panel->m_sequenceDlg->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(Item(id)));
    }
    // BM_SETCHECK changes one button and sends no click, so the rest of the group is cleared by
    // hand and Press then tells the window.
    void Choose(int radio) {
        SendMessage(Item(radio), BM_SETCHECK, BST_CHECKED, 0);
        for (int other : {IDC_SEQ_ONE_WAY, IDC_SEQ_ROUND_TRIP, IDC_SEQ_REPEAT_N, IDC_SEQ_FOREVER}) {
            // The ids split into two groups at IDC_SEQ_ROUND_TRIP: direction up to it, repetition
            // after it. Choosing the round trip clears one-way and leaves the choice between a
            // number of runs and forever alone.
            const bool sameGroup = (other <= IDC_SEQ_ROUND_TRIP) == (radio <= IDC_SEQ_ROUND_TRIP);
            if (other != radio && sameGroup) {
                SendMessage(Item(other), BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
        Press(radio);
    }
    // Sets all three buttons, so exactly one ends up checked, before the window is told of the
    // choice.
    void ChooseKind(int radio) {
        for (int kind : {IDC_SEQ_KIND_RAMP, IDC_SEQ_KIND_HOPS, IDC_SEQ_KIND_PROFILE}) {
            SendMessage(Item(kind), BM_SETCHECK, kind == radio ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        Press(radio);
    }
    /// The rows the window's list shows, as text.
    std::vector<std::wstring> Rows() const {
        CListBox* list = static_cast<CListBox*>(CWnd::FromHandle(Item(IDC_SEQ_ROWS)));
        std::vector<std::wstring> rows;
        for (int i = 0; i < list->GetCount(); ++i) {
            std::wstring row;
            list->GetText(i, row);
            rows.push_back(row);
        }
        return rows;
    }
    // Gives -1 (LB_ERR) when no row is selected.
    int SelectedRow() const {
        return static_cast<int>(SendMessage(Item(IDC_SEQ_ROWS), LB_GETCURSEL, 0, 0));
    }
    // LB_SETCURSEL sends no selection notification in Win32, so the buttons pressed afterwards
    // have to work from the list's selection as it then stands.
    void SelectRow(int row) {
        SendMessage(Item(IDC_SEQ_ROWS), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    // Both fields are written on each call, so an empty dwell clears the one typed for the hop
    // before and stands for the default dwell.
    void AddHop(const std::wstring& level, const std::wstring& dwell) {
        Type(IDC_SEQ_HOP_LEVEL, level);
        Type(IDC_SEQ_HOP_DWELL, dwell);
        Press(IDC_SEQ_HOP_ADD);
    }
    /// Runs what the window plans and waits for its end.
    void RunToTheEnd() {
        ASSERT_TRUE(SequenceEnabled(IDC_SEQ_RUN)) << NarrowFromWide(SequenceText(IDC_SEQ_REASON));
        Press(IDC_SEQ_RUN);
        ASSERT_TRUE(WaitForEnd());
        // Searching backwards from position 0 is a test for how the text starts. A run cut short
        // has a summary that starts with "Stopped" instead.
        EXPECT_EQ(SequenceText(IDC_SEQ_SUMMARY).rfind(L"Ran ", 0), 0u)
            << NarrowFromWide(SequenceText(IDC_SEQ_SUMMARY));
    }
    static std::wstring Wide(const std::string& text) { return MultiByteToWide(text.c_str()); }
    std::wstring SequenceText(int id) const {
        std::wstring text;
        CWnd::FromHandle(Item(id))->GetWindowText(text);
        return text;
    }
    bool SequenceEnabled(int id) const { return IsWindowEnabled(Item(id)) != 0; }

    // Messages are pumped while waiting, because the window learns of the run's end through one.
    // Gives false if the run still goes on after 10 seconds.
    bool WaitForEnd() {
        return PumpUntil([this] { return !panel->m_sequenceDlg->IsRunning(); }, 10000);
    }
    // At least this many, not exactly: further writes may arrive between two looks at the bench.
    bool WaitForWrites(std::size_t count) {
        return PumpUntil([&] { return hidsim::Reports(device).size() >= count; }, 10000);
    }

    /// The levels the bench received, in order.
    std::vector<int> Levels() const {
        std::vector<int> levels;
        for (const auto& report : hidsim::Reports(device)) {
            EXPECT_EQ(report.bytes.size(), kReportLength);
            EXPECT_EQ(report.bytes[0], 0x03);
            // The level comes high byte first: bytes 0x03 0x00 0x0C give 0 << 8 | 12, which is 12.
            levels.push_back(report.bytes[1] << 8 | report.bytes[2]);
        }
        return levels;
    }

    // WaitForWrites and Levels read this, so a test that attaches its own attenuator has to store
    // it here and not in a local.
    hidsim::DeviceId device{};
};

TEST_F(SequenceWindowTest, MenuEntrySitsAboveTheAboutSeparatorAndFollowsTheConnection) {
    device = hidsim::Attach("sim://attenuator", kReportLength);
    Open();
    CMenu* menu = panel->GetSystemMenu(FALSE);
    const int count = menu->GetMenuItemCount();
    // Keeps the three positions counted from the end from going below zero.
    ASSERT_GE(count, 3);
    EXPECT_EQ(menu->GetMenuItemID(count - 3), IDM_SEQUENCE);
    EXPECT_EQ(menu->GetMenuString(count - 3), L"&Sequence...");
    // A separator has the id 0.
    EXPECT_EQ(menu->GetMenuItemID(count - 2), 0u);
    EXPECT_EQ(menu->GetMenuItemID(count - 1), IDM_ABOUTBOX);

    EXPECT_EQ(menu->GetMenuState(IDM_SEQUENCE, MF_BYCOMMAND), MF_GRAYED);
    // A grayed entry stops the operator but not a message sent directly, so the command's handler
    // has to refuse by itself while nothing is connected.
    SendMessage(panel->m_hWnd, WM_SYSCOMMAND, IDM_SEQUENCE, 0);
    EXPECT_EQ(panel->m_sequenceDlg, nullptr);  // nothing to act on
    Click(IDC_CONNECT);
    EXPECT_EQ(menu->GetMenuState(IDM_SEQUENCE, MF_BYCOMMAND), MF_ENABLED);
    // The same button disconnects when it is clicked a second time.
    Click(IDC_CONNECT);
    EXPECT_EQ(menu->GetMenuState(IDM_SEQUENCE, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_TRUE(boxes.boxes.empty());
}

struct RampCase {
    const char* name;
    // Kept as text because it is typed into the fields as it stands, which puts the window's
    // parsing under test too.
    std::wstring start, stop, step, dwell;
    bool roundTrip;
    std::wstring returnStep;
    // Also read with std::stoi to build the expected plan, so it has to be a number.
    std::wstring repeat;
    // Empty means that no further level is written when the run ends.
    std::wstring atEnd;
    std::vector<int> levels;  // as the builders plan the run, the end level last
};

class RampTest : public SequenceWindowTest, public ::testing::WithParamInterface<RampCase> {};

// The same levels are checked in three places: in the plan before the run, in the reports on the
// bench, and in the window's own record of its writes.
TEST_P(RampTest, ReachesTheBenchAsPlannedAndThePlotPointsAreTheWrites) {
    const RampCase& c = GetParam();
    CSequenceDlg& window = Connected();
    Type(IDC_SEQ_START, c.start);
    Type(IDC_SEQ_STOP, c.stop);
    Type(IDC_SEQ_STEP, c.step);
    Type(IDC_SEQ_DWELL, c.dwell);
    Choose(c.roundTrip ? IDC_SEQ_ROUND_TRIP : IDC_SEQ_ONE_WAY);
    Type(IDC_SEQ_RETURN_STEP, c.returnStep);
    Type(IDC_SEQ_RETURN_DWELL, c.dwell);
    Type(IDC_SEQ_REPEAT, c.repeat);
    Type(IDC_SEQ_AT_END, c.atEnd);
    ASSERT_TRUE(SequenceEnabled(IDC_SEQ_RUN)) << NarrowFromWide(SequenceText(IDC_SEQ_REASON));

    // The builder the CLI's ramp uses plans the same levels.
    const auto planned = window.PlannedSequence();
    ASSERT_TRUE(planned) << planned.error;
    std::vector<int> plan;
    // The planned sequence holds a single run. Repeats and the end level are added here: steps 0,
    // 3 run twice with end level 30 give 0, 3, 0, 3, 30.
    for (int run = 0; run < std::stoi(c.repeat); ++run) {
        for (const auto& step : planned.value->steps) {
            // One attenuator means one level for a step, and a ramp step has it set; a blank is
            // possible in profiles.
            plan.push_back(*step.levels[0]);
        }
    }
    if (!c.atEnd.empty()) {
        plan.push_back(std::stoi(c.atEnd));
    }
    EXPECT_EQ(plan, c.levels);

    Press(IDC_SEQ_RUN);
    // The end of a run arrives as a posted message, and none is pumped before WaitForEnd, so even
    // a run of a few milliseconds still counts as running here.
    EXPECT_TRUE(window.IsRunning());
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_TRUE(SequenceEnabled(IDC_SEQ_HALT));
    for (const int setting : {IDC_SEQ_PROFILE_SAVE, IDC_SEQ_PROFILE_OPEN, IDC_SEQ_KIND_HOPS}) {
        EXPECT_FALSE(SequenceEnabled(setting)) << setting << " while the run goes on";
    }
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Levels(), c.levels);

    // Every write of the record is a report the bench took, at the time the record gives.
    const auto records = window.Records();
    const auto reports = hidsim::Reports(device);
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(records.size(), reports.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, c.levels[i]);
        EXPECT_TRUE(records[i].ok);
        // The bench's time for a report has to lie between the start and the end of the write that
        // the record claims for it.
        EXPECT_LE(records[i].start, reports[i].time);
        EXPECT_GE(records[i].end, reports[i].time);
    }
    const std::wstring summary = SequenceText(IDC_SEQ_SUMMARY);
    EXPECT_EQ(summary.rfind(L"Ran ", 0), 0u) << NarrowFromWide(summary);
    // The text stops at "write", so it fits both one write and several.
    EXPECT_NE(summary.find(L"on 1 attenuator: " + std::to_wstring(c.levels.size()) + L" write"),
              std::wstring::npos)
        << NarrowFromWide(summary);
    EXPECT_NE(summary.find(L"Lateness p50 "), std::wstring::npos);
    EXPECT_TRUE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_HALT));
    EXPECT_TRUE(boxes.boxes.empty());
}

// The ramp from 7 to 0 by 3 goes 7, 4, 1 and then lands on 0, since a full step would pass the
// stop level. The round trip goes up by 2 and comes back by its own step of 1, and the top level 4
// is written once: 0, 2, 4, 3, 2, 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RampTest,
    ::testing::Values(
        RampCase{"Up", L"0", L"6", L"2", L"2", false, L"1", L"1", L"", {0, 2, 4, 6}},
        RampCase{
            "DownWithARemainder", L"7", L"0", L"3", L"1", false, L"1", L"1", L"", {7, 4, 1, 0}},
        RampCase{
            "ThereAndBack", L"0", L"4", L"2", L"2", true, L"1", L"1", L"", {0, 2, 4, 3, 2, 1, 0}},
        RampCase{"TwiceWithAnEndLevel",
                 L"0",
                 L"3",
                 L"3",
                 L"2",
                 false,
                 L"1",
                 L"2",
                 L"30",
                 {0, 3, 0, 3, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

// Hop lists: the rows as the operator builds them (added after the selected row, removed, moved),
// run as `dravix-cli hop` runs the same levels and dwells.
struct HopOp {
    // Add uses the level and the dwell, and Select uses the row. Remove, Up and Down need none of
    // them: they act on the row selected at that moment.
    enum Kind { Add, Select, Remove, Up, Down } kind;
    std::wstring level;
    std::wstring dwell;
    int row = 0;
};

// Holds the edits and what should come of them: the list's texts and selection, then the levels
// and dwells of the run.
struct HopCase {
    const char* name;
    std::vector<HopOp> ops;
    std::vector<std::wstring> rows;
    // The row selected after the last edit, from 0.
    int selected;
    std::vector<int> levels;
    // Default dwells are filled in here, so a row added without a dwell stands as the 3 ms the
    // test types as default.
    std::vector<long long> dwellsMs;  // as `hop LEVEL@DWELL ...` gives them
};

class HopListTest : public SequenceWindowTest, public ::testing::WithParamInterface<HopCase> {};

// Checks the list right after the edits, then compares the window's plan with a hop list built
// directly from the expected levels and dwells, and at last runs it.
TEST_P(HopListTest, RowsAsBuiltReachTheBenchAsTheCliHopOfTheSameLevels) {
    const HopCase& c = GetParam();
    CSequenceDlg& window = Connected();
    ChooseKind(IDC_SEQ_KIND_HOPS);
    // Set before any row is added and different from the dwells typed in the rows, so a default
    // dwell can be told from a typed one.
    Type(IDC_SEQ_DEFAULT_DWELL, L"3");
    for (const HopOp& op : c.ops) {
        switch (op.kind) {
            case HopOp::Add:
                AddHop(op.level, op.dwell);
                break;
            case HopOp::Select:
                SelectRow(op.row);
                break;
            case HopOp::Remove:
                Press(IDC_SEQ_HOP_REMOVE);
                break;
            case HopOp::Up:
                Press(IDC_SEQ_HOP_UP);
                break;
            case HopOp::Down:
                Press(IDC_SEQ_HOP_DOWN);
                break;
        }
    }
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(SelectedRow(), c.selected);
    EXPECT_TRUE(boxes.boxes.empty());

    std::vector<seq::Milliseconds> dwells;
    for (const long long ms : c.dwellsMs) {
        dwells.emplace_back(ms);
    }
    const auto cli = seq::HopList(c.levels, dwells);
    ASSERT_TRUE(cli) << cli.error;
    const auto planned = window.PlannedSequence();
    ASSERT_TRUE(planned) << planned.error;
    // Comparing the steps covers their timing as well as their levels; the bench check after the
    // run looks at the levels alone.
    EXPECT_EQ(planned.value->steps, cli.value->steps);
    EXPECT_EQ(planned.value->duration, cli.value->duration);

    RunToTheEnd();
    EXPECT_EQ(Levels(), c.levels);
}

// An added row becomes the selected one, so adding in sequence keeps the order, while selecting
// row 0 of 1, 3 and adding 2 gives 1, 2, 3. In the last case 3 moves up twice to give 3, 1, 2;
// then 1 moves down to give 3, 2, 1 and takes its 4 ms along.
INSTANTIATE_TEST_SUITE_P(
    Edits, HopListTest,
    ::testing::Values(
        HopCase{"AddedInOrderWithTheDefaultDwell",
                {{HopOp::Add, L"12", L""}, {HopOp::Add, L"0", L"2"}, {HopOp::Add, L"30", L""}},
                {L"12 dB, default dwell", L"0 dB, 2 ms", L"30 dB, default dwell"},
                2,
                {12, 0, 30},
                {3, 2, 3}},
        HopCase{"AddedAfterTheSelectedRow",
                {{HopOp::Add, L"1", L""},
                 {HopOp::Add, L"3", L""},
                 {HopOp::Select, L"", L"", 0},
                 {HopOp::Add, L"2", L"1"}},
                {L"1 dB, default dwell", L"2 dB, 1 ms", L"3 dB, default dwell"},
                1,
                {1, 2, 3},
                {3, 1, 3}},
        HopCase{"RemovedRowSelectsTheNext",
                {{HopOp::Add, L"1", L""},
                 {HopOp::Add, L"2", L""},
                 {HopOp::Add, L"3", L""},
                 {HopOp::Select, L"", L"", 1},
                 {HopOp::Remove, L"", L""}},
                {L"1 dB, default dwell", L"3 dB, default dwell"},
                1,
                {1, 3},
                {3, 3}},
        HopCase{"MovedUpAndDownWithItsDwell",
                {{HopOp::Add, L"1", L"4"},
                 {HopOp::Add, L"2", L""},
                 {HopOp::Add, L"3", L""},
                 {HopOp::Up, L"", L""},
                 {HopOp::Up, L"", L""},
                 {HopOp::Up, L"", L""},  // at the top: nothing
                 {HopOp::Select, L"", L"", 1},
                 {HopOp::Down, L"", L""},
                 {HopOp::Down, L"", L""}},  // at the bottom: nothing
                {L"3 dB, default dwell", L"2 dB, default dwell", L"1 dB, 4 ms"},
                2,
                {3, 2, 1},
                {3, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceWindowTest, EmptyHopListAndABadDefaultDwellKeepStartDisabledWithTheReason) {
    Connected();
    ChooseKind(IDC_SEQ_KIND_HOPS);
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), L"The hop list is empty: add a level.");
    AddHop(L"5", L"");
    EXPECT_TRUE(SequenceEnabled(IDC_SEQ_RUN));
    // The one hop has no dwell of its own, so the run depends on this default.
    Type(IDC_SEQ_DEFAULT_DWELL, L"0");
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON),
              L"The default dwell must be a whole number of ms from 1 to 86400000.");
    // The added row is still selected, so it is the one removed. The default dwell is still 0
    // here, which shows that the empty list is reported ahead of the bad dwell.
    Press(IDC_SEQ_HOP_REMOVE);
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), L"The hop list is empty: add a level.");
    // The ramp's settings are the ramp's: choosing it again makes Start usable.
    ChooseKind(IDC_SEQ_KIND_RAMP);
    EXPECT_TRUE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_TRUE(Rows().empty());
    // The hop controls belong to the hop list and are disabled while the ramp is chosen.
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_HOP_ADD));
    EXPECT_TRUE(boxes.boxes.empty());
    // Nothing was started, so editing alone must not write to the attenuator.
    EXPECT_TRUE(hidsim::Reports(device).empty());
}

struct RefusedHopCase {
    const char* name;
    std::wstring level, dwell;
    // The control that should hold the focus after the message: the field with the refused input.
    int focus;
    std::wstring box;
};

class RefusedHopTest : public SequenceWindowTest,
                       public ::testing::WithParamInterface<RefusedHopCase> {};

TEST_P(RefusedHopTest, IsRefusedWhereItIsTypedAndAddsNoRow) {
    const RefusedHopCase& c = GetParam();
    CSequenceDlg& window = Connected();
    // The focus can be checked only in an active window, so the activation is waited for before
    // anything is typed.
    ASSERT_TRUE(ActivateAndWait(window.m_hWnd));
    ChooseKind(IDC_SEQ_KIND_HOPS);
    AddHop(c.level, c.dwell);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{c.box});
    // The window's own rows and the list on the screen are checked separately, as one could change
    // without the other.
    EXPECT_TRUE(window.HopRows().empty());
    EXPECT_TRUE(Rows().empty());
    // The focus may settle after the message box is answered, so it is given up to 2 seconds.
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == Item(c.focus); }, 2000))
        << GetDlgCtrlID(GetFocus());
}

// In each case one field is at fault and the other acceptable, so the message and the focus point
// to one cause. An empty dwell is fine beside a valid level, but an empty level is refused.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedHopTest,
    ::testing::Values(
        RefusedHopCase{"LevelAboveTheRange", L"31", L"", IDC_SEQ_HOP_LEVEL,
                       L"Enter a level from 0 to 30 dB."},
        RefusedHopCase{"NoLevel", L"", L"5", IDC_SEQ_HOP_LEVEL, L"Enter a level from 0 to 30 dB."},
        RefusedHopCase{"DwellBelowOneMs", L"3", L"0", IDC_SEQ_HOP_DWELL,
                       L"Enter a dwell from 1 to 86400000 ms, or leave it empty for the default "
                       L"dwell."}),
    [](const auto& info) { return std::string(info.param.name); });

// Profiles: a CSV file as `dravix-cli play` reads it; the connected attenuator's column.
class ProfileFile {
public:
    // The object's address is part of the file name, so two files alive at the same time, such as
    // a good and a bad profile, do not overwrite each other.
    explicit ProfileFile(const std::string& text)
        : m_path(
              std::filesystem::temp_directory_path() /
              ("dravix-seq-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".csv")) {
        // Binary mode keeps the line ends as the case gives them, \r\n included. The stream is a
        // temporary and closes at the end of this statement, so the file is complete and not held
        // open when the constructor returns.
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~ProfileFile() {
        // With an error code, remove does not throw from the destructor, whether or not the file
        // is still there.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    std::wstring Path() const { return m_path.wstring(); }
    // The whole path in the form the window's messages show it, not just the last part.
    std::string Name() const { return DisplayText(NarrowFromWide(m_path.wstring())); }

private:
    std::filesystem::path m_path;
};

struct ProfileCase {
    const char* name;
    std::string serial;
    std::string text;
    // Counts the level columns alone: the leading column of times or dwells is left out.
    std::size_t column;  // the profile's level column the attenuator takes, from 0
    std::vector<std::wstring> rows;
    std::vector<int> levels;
};

class ProfileTest : public SequenceWindowTest, public ::testing::WithParamInterface<ProfileCase> {};

// The expected steps come from reading the same text directly, so the window is held to the
// profile reader's offsets and duration, cut down to the one column the attenuator takes.
TEST_P(ProfileTest, ShowsItsRowsAndRunsTheAttenuatorsColumnAsPlayReadsIt) {
    const ProfileCase& c = GetParam();
    CSequenceDlg& window = Connected(c.serial);
    ChooseKind(IDC_SEQ_KIND_PROFILE);
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), L"Open a profile to run it.");
    const ProfileFile file(c.text);
    Type(IDC_SEQ_PROFILE_PATH, file.Path());
    Press(IDC_SEQ_PROFILE_OPEN);
    // The text after << is evaluated only when the check fails, that is when there is a box, so
    // at(0) finds one.
    EXPECT_TRUE(boxes.boxes.empty()) << NarrowFromWide(boxes.Texts().at(0));
    EXPECT_EQ(Rows(), c.rows);

    const auto read = seq::ReadProfile(c.text);
    ASSERT_TRUE(read) << read.error;
    const auto& open = window.OpenProfile();
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->steps.size(), read.value->sequence.steps.size());
    for (std::size_t i = 0; i < open->steps.size(); ++i) {
        EXPECT_EQ(open->steps[i].offset, read.value->sequence.steps[i].offset);
        // The window keeps a sequence for one attenuator. With levels 1, 2 in a row and column 1,
        // the opened step holds just the 2.
        EXPECT_EQ(open->steps[i].levels,
                  std::vector<std::optional<int>>{read.value->sequence.steps[i].levels[c.column]});
    }
    EXPECT_EQ(open->duration, read.value->sequence.duration);

    RunToTheEnd();
    // A blank cell leaves the level as it is and causes no write: the profile with four times and
    // two blanks gives two reports, 4 and 6.
    EXPECT_EQ(Levels(), c.levels);
}

// Times 0, 2, 3, 5 become dwells of 2, 1, 2 and 0 ms, as no row follows the last. A single column
// is taken even when its index is not the attenuator's. With several columns the attenuator's
// path, whatever its case, its serial or its index decides.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileTest,
    ::testing::Values(
        ProfileCase{"OneColumnOfDwells",
                    "",
                    "# warm-up\ndwell_ms, index:5\n2, 10\n1, 20\n\n3, 0\n",
                    0,
                    {L"10 dB, 2 ms", L"20 dB, 1 ms", L"0 dB, 3 ms"},
                    {10, 20, 0}},
        ProfileCase{"TimesWithABlankCell",
                    "",
                    "time_ms,path:sim://attenuator\r\n0,4\r\n2,\r\n3,6\r\n5,\r\n",
                    0,
                    {L"4 dB, 2 ms", L"unchanged, 1 ms", L"6 dB, 2 ms", L"unchanged, 0 ms"},
                    {4, 6}},
        ProfileCase{"ThePathsColumn",
                    "",
                    "dwell_ms, path:sim://other, path:SIM://ATTENUATOR\n1, 1, 2\n1, 3, 4\n",
                    1,
                    {L"2 dB, 1 ms", L"4 dB, 1 ms"},
                    {2, 4}},
        ProfileCase{"TheSerialsColumn",
                    "BENCH7",
                    "dwell_ms, serial:BENCH8, alias:left, serial:BENCH7\n1, 1, 2, 3\n",
                    2,
                    {L"3 dB, 1 ms"},
                    {3}},
        ProfileCase{"TheIndexsColumn",
                    "",
                    "dwell_ms, index:1, index:0\n1, 8, 9\n",
                    1,
                    {L"9 dB, 1 ms"},
                    {9}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadProfileCase {
    const char* name;
    // Decides whether a file is written for the case; without one, the window is given a name that
    // does not exist.
    std::string text;   // empty: no file at all
    std::string error;  // after the file's name and ", " where it starts with "line"
};

class BadProfileTest : public SequenceWindowTest,
                       public ::testing::WithParamInterface<BadProfileCase> {};

TEST_P(BadProfileTest, IsNotLoadedAndItsFirstErrorIsShown) {
    const BadProfileCase& c = GetParam();
    CSequenceDlg& window = Connected();
    ChooseKind(IDC_SEQ_KIND_PROFILE);
    // A profile that loads comes first, so that the checks at the end show the failed open
    // dropping it and not merely leaving nothing loaded.
    const ProfileFile good("dwell_ms,index:0\n5,7\n");
    ASSERT_TRUE(window.OpenProfileFile(good.Path()));
    ASSERT_EQ(Rows().size(), 1u);

    // Filled only for a case with text. It is built in place, so its address and with it the file
    // name stay the same until the test ends and the file is removed.
    std::optional<ProfileFile> bad;
    std::wstring path = L"dravix-no-such-profile.csv";
    std::string name = "dravix-no-such-profile.csv";
    if (!c.text.empty()) {
        bad.emplace(c.text);
        path = bad->Path();
        name = bad->Name();
    }
    EXPECT_FALSE(window.OpenProfileFile(path));
    // An error in a line is put after the file's name and a comma; a file that cannot be read gets
    // a sentence of its own around its name.
    const std::string expected = c.error.rfind("line", 0) == 0
                                     ? name + ", " + c.error
                                     : "Cannot read " + name + ": " + c.error;
    EXPECT_EQ(NarrowFromWide(boxes.Texts().at(0)), expected);
    if (c.error.rfind("line", 0) == 0) {
        // Only an error in a line comes from the profile's text, so only that can be compared with
        // the reader's own wording.
        EXPECT_EQ(c.error, seq::ReadProfile(c.text).error) << "as play words it";
    }
    EXPECT_FALSE(window.OpenProfile().has_value());
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), L"Open a profile to run it.");
    EXPECT_TRUE(hidsim::Reports(device).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadProfileTest,
    ::testing::Values(BadProfileCase{"LevelOutOfRange", "dwell_ms,index:0\n5,7\n5,31\n5,40\n",
                                     "line 3, column 2: \"31\" is not a level from 0 to 30 dB."},
                      BadProfileCase{"Missing", "", "it does not exist."}),
    [](const auto& info) { return std::string(info.param.name); });

// Saved ramps and hop lists: play's reader of the saved file gives the steps the window ran, on
// the attenuator's own column.
struct SavedCase {
    const char* name;
    // Takes the common fixture, because SavedTest is declared further down and itself needs this
    // type. The cases cast back to SavedTest, which holds as the test passes itself.
    std::function<void(SequenceWindowTest&)> build;
};

class SavedTest : public SequenceWindowTest, public ::testing::WithParamInterface<SavedCase> {
public:
    // The return step and the return dwell stay as the window has them, so the test takes its
    // expected steps from the window's plan and not from fixed numbers. The hold makes sure that
    // time spent at the turn is saved too.
    void Ramp() {
        Type(IDC_SEQ_START, L"2");
        Type(IDC_SEQ_STOP, L"8");
        Type(IDC_SEQ_STEP, L"3");
        Type(IDC_SEQ_DWELL, L"2");
        Choose(IDC_SEQ_ROUND_TRIP);
        Type(IDC_SEQ_HOLD, L"3");
    }
    // One row with the default dwell and one with its own, as both have to become plain numbers in
    // the saved file.
    void Hops() {
        ChooseKind(IDC_SEQ_KIND_HOPS);
        AddHop(L"9", L"");
        AddHop(L"1", L"4");
    }
};

TEST_P(SavedTest, ReadsBackAsTheStepsTheWindowRuns) {
    CSequenceDlg& window = Connected("BENCH7");
    GetParam().build(*this);
    // Taken before saving, and kept as the measure for the file and for the run after it is opened
    // again.
    const auto planned = window.PlannedSequence();
    ASSERT_TRUE(planned) << planned.error;
    // The file exists already, so Save has to ask, and its text shows whether it was replaced.
    const ProfileFile file("stale");
    Type(IDC_SEQ_PROFILE_PATH, file.Path());

    boxes.answer = IDNO;
    Press(IDC_SEQ_PROFILE_SAVE);
    ASSERT_EQ(boxes.Texts(), std::vector<std::wstring>{Wide(file.Name() + " exists. Replace it?")});
    {
        // Closed again before the next Save: Windows replaces no file that is held open.
        std::ifstream kept(std::filesystem::path(file.Path()), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "stale");
    }

    boxes.answer = IDYES;
    Press(IDC_SEQ_PROFILE_SAVE);
    // The count includes the first question, so the second Save asked once and reported nothing
    // else.
    EXPECT_EQ(boxes.boxes.size(), 2u);
    std::ifstream saved(std::filesystem::path(file.Path()), std::ios::binary);
    const auto read = seq::ReadProfile(std::string(std::istreambuf_iterator<char>(saved), {}));
    ASSERT_TRUE(read) << read.error;
    // The attenuator has a serial, and the saved column is named by it.
    EXPECT_EQ(read.value->attenuators,
              (std::vector<seq::AttenuatorKey>{{seq::AttenuatorKey::Kind::Serial, "BENCH7", 0}}));
    EXPECT_EQ(read.value->sequence.steps, planned.value->steps);
    EXPECT_EQ(read.value->sequence.duration, planned.value->duration);

    // Opened again, it runs as it did before it was saved.
    std::vector<int> levels;
    for (const auto& step : planned.value->steps) {
        levels.push_back(*step.levels[0]);
    }
    Press(IDC_SEQ_PROFILE_OPEN);
    // Opening a profile also switches the window from the ramp or the hop list to the profile,
    // with no click on that button.
    EXPECT_TRUE(window.IsDlgButtonChecked(IDC_SEQ_KIND_PROFILE) != 0);
    RunToTheEnd();
    EXPECT_EQ(Levels(), levels);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SavedTest,
    ::testing::Values(SavedCase{"RampThereAndBack",
                                [](auto& t) { static_cast<SavedTest&>(t).Ramp(); }},
                      SavedCase{"HopList", [](auto& t) { static_cast<SavedTest&>(t).Hops(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceWindowTest, ProfileWithoutTheAttenuatorsColumnIsNotLoaded) {
    CSequenceDlg& window = Connected();
    ChooseKind(IDC_SEQ_KIND_PROFILE);
    // It takes two columns to be refused, since a single one is used whatever its name. The alias
    // does not count as naming this attenuator.
    const ProfileFile file("dwell_ms, path:sim://left, alias:right\n5, 1, 2\n");
    EXPECT_FALSE(window.OpenProfileFile(file.Path()));
    EXPECT_EQ(NarrowFromWide(boxes.Texts().at(0)),
              file.Name() +
                  " has 2 attenuator columns and none names sim://attenuator (by path:, serial: "
                  "or index:).");
    EXPECT_FALSE(window.OpenProfile().has_value());
}

struct RefusedCase {
    const char* name;
    // The id of the one field that is spoiled; the others keep their defaults.
    int field;
    std::wstring text;
    std::wstring reason;
};

class RefusedTest : public SequenceWindowTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, KeepsStartDisabledWithTheReasonUntilMended) {
    const RefusedCase& c = GetParam();
    Connected();
    // The window opens with settings that can run, so what disables Start afterwards is the
    // changed field.
    EXPECT_TRUE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), L"");
    const std::wstring before = SequenceText(c.field);
    Type(c.field, c.text);
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), c.reason);
    // Putting the old text back has to be enough: the settings are checked again on a change of
    // text, with no other action.
    Type(c.field, before);
    EXPECT_TRUE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), L"");
    EXPECT_TRUE(hidsim::Reports(device).empty());
}

// A dwell of 0 is a number but too short, while an empty one is no number, so they get different
// reasons.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedTest,
    ::testing::Values(
        RefusedCase{"DwellBelowOneMs", IDC_SEQ_DWELL, L"0", L"The dwell must be at least 1 ms."},
        RefusedCase{"EmptyDwell", IDC_SEQ_DWELL, L"", L"The dwell is no whole number."},
        RefusedCase{"NoRuns", IDC_SEQ_REPEAT, L"0",
                    L"The number of runs must be a whole number from 1 to 999999999."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceWindowTest, OutOfRangeLevelIsRefusedByTheBuilderAsTheCliRefusesIt) {
    CSequenceDlg& window = Connected();
    Type(IDC_SEQ_STOP, L"31");
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_RUN));
    const auto planned = window.PlannedSequence();
    ASSERT_FALSE(planned);
    // The window shows the builder's own message and not a second wording of the same rule.
    EXPECT_EQ(NarrowFromWide(SequenceText(IDC_SEQ_REASON)), planned.error);
}

// A run long enough to be stopped in the middle: 10 s steps until stopped, end level 30.
struct StopCase {
    const char* name;
    // Takes the common fixture, as MidRunTest is declared after this type; the cases cast it back.
    std::function<void(SequenceWindowTest&)> stop;
    const wchar_t* summaryStart;  // null: the window is gone
    // Tells whether the bench should see 30 after the first level.
    bool endLevelWritten;
};

// The ways to end a run are public members, so that the lambdas of the cases, which are outside
// the class, can call them.
class MidRunTest : public SequenceWindowTest, public ::testing::WithParamInterface<StopCase> {
public:
    void PressHalt() { Press(IDC_SEQ_HALT); }
    void Disconnect() { Click(IDC_CONNECT); }
    void CloseSequence() { SendMessage(panel->m_sequenceDlg->m_hWnd, WM_COMMAND, IDCANCEL, 0); }
};

TEST_P(MidRunTest, StopsAtOnceAndWritesTheEndLevelWhereTheDeviceIsThere) {
    CSequenceDlg& window = Connected();
    Type(IDC_SEQ_START, L"5");
    Type(IDC_SEQ_STOP, L"6");
    Type(IDC_SEQ_DWELL, L"10000");
    Choose(IDC_SEQ_FOREVER);
    Type(IDC_SEQ_AT_END, L"30");
    Press(IDC_SEQ_RUN);
    // The stop comes after the first write, so the run is in the middle of its first step and the
    // bench has taken 5.
    ASSERT_TRUE(WaitForWrites(1));
    EXPECT_TRUE(window.IsRunning());

    GetParam().stop(*this);
    // Half the length of a step: a run that waited for its 10 second dwell to pass before it
    // looked at the stop would fail here.
    ASSERT_TRUE(PumpUntil([&] { return !window.IsRunning(); }, 5000));
    const std::vector<int> expected =
        GetParam().endLevelWritten ? std::vector<int>{5, 30} : std::vector<int>{5};
    EXPECT_EQ(Levels(), expected);
    if (GetParam().summaryStart != nullptr) {
        ASSERT_NE(window.m_hWnd, nullptr);
        const std::wstring summary = SequenceText(IDC_SEQ_SUMMARY);
        EXPECT_EQ(summary.rfind(GetParam().summaryStart, 0), 0u) << NarrowFromWide(summary);
    } else {
        // The window object outlives its closing, so the reference is still good and the handle
        // shows that the window is gone.
        EXPECT_EQ(window.m_hWnd, nullptr);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, MidRunTest,
    ::testing::Values(
        StopCase{"StopButton", [](auto& t) { static_cast<MidRunTest&>(t).PressHalt(); },
                 L"Stopped by the Stop button mid-step, after 1 step (1 run) on 1 attenuator",
                 true},
        StopCase{"Disconnect", [](auto& t) { static_cast<MidRunTest&>(t).Disconnect(); },
                 L"Stopped by Disconnect mid-step", true},
        StopCase{"ClosingTheWindow", [](auto& t) { static_cast<MidRunTest&>(t).CloseSequence(); },
                 nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceWindowTest, UnpluggingEndsTheRunAndSaysWhichAttenuatorWent) {
    CSequenceDlg& window = Connected();
    Type(IDC_SEQ_DWELL, L"10000");
    Type(IDC_SEQ_AT_END, L"30");
    Press(IDC_SEQ_RUN);
    ASSERT_TRUE(WaitForWrites(1));
    hidsim::Detach(device);
    // The unplugging is noticed while messages are pumped, and the Connect button coming up is the
    // sign of it.
    ASSERT_TRUE(PumpUntil([this] { return !Checked(IDC_CONNECT); }, 5000));
    EXPECT_FALSE(window.IsRunning());
    // The start level was not typed, so the one write is the default start of 0.
    EXPECT_EQ(Levels(), std::vector<int>{0});  // no end level to a device that is gone
    const std::wstring summary = SequenceText(IDC_SEQ_SUMMARY);
    EXPECT_NE(summary.find(L"Stopped because sim://attenuator was unplugged."), std::wstring::npos)
        << NarrowFromWide(summary);
    // The Sequence window stays open after the unplugging but has nothing left to run on.
    EXPECT_FALSE(SequenceEnabled(IDC_SEQ_RUN));
    EXPECT_EQ(SequenceText(IDC_SEQ_REASON), L"The attenuator is no longer connected.");
}

struct SetLevelCase {
    const char* name;
    int answer;
    // With No the run stays at 5. With Yes its end level comes before the new one, 5, 30, 12, so
    // the operator's level is the last written.
    std::vector<int> levels;  // the run's first step 5, its end level 30, Set Level's 12
    bool running;
};

class SetLevelDuringRunTest : public SequenceWindowTest,
                              public ::testing::WithParamInterface<SetLevelCase> {};

// Covers a level set on the panel while a run is using the same attenuator. The long dwell keeps
// the run in its first step while the question is answered.
TEST_P(SetLevelDuringRunTest, AsksFirstAndStopsTheRunOnlyWhenTold) {
    CSequenceDlg& window = Connected();
    Type(IDC_SEQ_START, L"5");
    Type(IDC_SEQ_DWELL, L"10000");
    Type(IDC_SEQ_AT_END, L"30");
    Press(IDC_SEQ_RUN);
    ASSERT_TRUE(WaitForWrites(1));

    // Has to be set before the click, because the box is answered while Set Level is being
    // handled.
    boxes.answer = GetParam().answer;
    SetLevelText(L"12");
    Click(IDC_SET_LEVEL);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              L"A sequence is running on this attenuator. Stop it and set the level?");
    // The low four bits hold the set of buttons; the mask drops the icon and other flags.
    EXPECT_EQ(boxes.boxes[0].type & 0x0F, MB_YESNO);
    EXPECT_EQ(window.IsRunning(), GetParam().running);
    EXPECT_EQ(Levels(), GetParam().levels);
    // After No the run still goes on and is ended here; after Yes it is already over.
    window.StopRun("the test's end");
}

INSTANTIATE_TEST_SUITE_P(Answers, SetLevelDuringRunTest,
                         ::testing::Values(SetLevelCase{"No", IDNO, {5}, true},
                                           SetLevelCase{"Yes", IDYES, {5, 30, 12}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run waited for on the panel's thread (here by Set Level) still posts its end; that message
// must not end the run started next.
TEST_F(SequenceWindowTest, TheEndOfARunWaitedForDoesNotEndTheNextRun) {
    CSequenceDlg& window = Connected();
    Type(IDC_SEQ_START, L"5");
    Type(IDC_SEQ_STOP, L"5");
    // Much longer than the 100 ms pumped below, so the second run cannot end by itself before it
    // is checked.
    Type(IDC_SEQ_DWELL, L"2000");
    Press(IDC_SEQ_RUN);
    ASSERT_TRUE(WaitForWrites(1));
    boxes.answer = IDYES;
    Click(IDC_SET_LEVEL);
    // No messages have been pumped since the click, so the first run's end can still be waiting in
    // the queue when the second run starts.
    ASSERT_FALSE(window.IsRunning());

    Press(IDC_SEQ_RUN);
    // The condition is false throughout, so this pumps for the full 100 ms and the result does not
    // matter.
    PumpUntil([] { return false; }, 100);  // the old run's end comes meanwhile
    EXPECT_TRUE(window.IsRunning());
    EXPECT_TRUE(SequenceEnabled(IDC_SEQ_HALT));
    window.StopRun("the test's end");
}

TEST_F(SequenceWindowTest, ClosingThePanelStopsTheRunAndWritesTheEndLevel) {
    Connected();
    Type(IDC_SEQ_START, L"5");
    Type(IDC_SEQ_DWELL, L"10000");
    Type(IDC_SEQ_AT_END, L"30");
    Press(IDC_SEQ_RUN);
    ASSERT_TRUE(WaitForWrites(1));
    CloseWindow();
    EXPECT_EQ(panel->m_sequenceDlg, nullptr);
    // The end level is written before the device is released, and the handle count below shows
    // that it was released.
    EXPECT_EQ(Levels(), (std::vector<int>{5, 30}));
    EXPECT_EQ(hidsim::State(device)->openHandles, 0u);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Start and Stop disable themselves as a run begins and ends; the focus must not stay on the
// disabled one, or the window takes no more keys (Esc, Tab, its mnemonics).
TEST_F(SequenceWindowTest, TheFocusMovesToTheButtonThatTakesOver) {
    CSequenceDlg& window = Connected();
    ASSERT_TRUE(ActivateAndWait(window.m_hWnd));
    Type(IDC_SEQ_DWELL, L"10000");
    SetFocus(Item(IDC_SEQ_RUN));
    // The focus has to be on Start first, or its move to Stop would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Item(IDC_SEQ_RUN); }, 2000))
        << GetDlgCtrlID(GetFocus());
    Press(IDC_SEQ_RUN);
    // Checked without pumping, so the focus has to have moved by the time the click is handled.
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_SEQ_HALT);
    Press(IDC_SEQ_HALT);
    ASSERT_TRUE(WaitForEnd());
    // Start can be used again only once the run is over, so the way back is checked after the
    // wait.
    EXPECT_EQ(GetFocus(), Item(IDC_SEQ_RUN));
}

}  // namespace
