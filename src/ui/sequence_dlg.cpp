/*
 * Runs a timed sequence of attenuator levels from a dialog: a ramp, a hop list or one column of a
 * CSV profile. The controls are turned into a seq::Sequence by PlannedSequence, both while typing,
 * to say why Run is greyed, and again when Run is pressed. OnRun hands the sequence to a worker
 * thread, which leaves its numbers in members under m_mutex and posts messages; the window thread
 * turns them into text. Each run has a generation number, so messages of an earlier run are
 * ignored. FinishRun joins the thread and must come before another run, the window's end or the
 * object's end.
 */
#include "ui/sequence_dlg.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/display_text.h"
#include "base/integer_field.h"
#include "base/text.h"
#include "device/attenuator_writer.h"
#include "device/device_path.h"
#include "device/value_ranges.h"
#include "framework/data_exchange.h"
#include "res/resource.h"
#include "sequence/profile.h"
#include "sequence/run_text.h"
#include "sequence/writer_target.h"
#include "state/state_file.h"

namespace {

// The settings that cannot change while a run goes on. The list of rows stays, to be read.
constexpr int kSettings[] = {
    IDC_SEQ_START,         IDC_SEQ_STOP,         IDC_SEQ_STEP,        IDC_SEQ_DWELL,
    IDC_SEQ_ONE_WAY,       IDC_SEQ_ROUND_TRIP,   IDC_SEQ_RETURN_STEP, IDC_SEQ_RETURN_DWELL,
    IDC_SEQ_HOLD,          IDC_SEQ_REPEAT_N,     IDC_SEQ_FOREVER,     IDC_SEQ_REPEAT,
    IDC_SEQ_IDLE,          IDC_SEQ_AT_END,       IDC_SEQ_KIND_RAMP,   IDC_SEQ_KIND_HOPS,
    IDC_SEQ_KIND_PROFILE,  IDC_SEQ_PROFILE_SAVE, IDC_SEQ_HOP_LEVEL,   IDC_SEQ_HOP_DWELL,
    IDC_SEQ_HOP_ADD,       IDC_SEQ_HOP_REMOVE,   IDC_SEQ_HOP_UP,      IDC_SEQ_HOP_DOWN,
    IDC_SEQ_DEFAULT_DWELL, IDC_SEQ_PROFILE_PATH, IDC_SEQ_PROFILE_OPEN};
// Each kind's own controls, enabled only while it is chosen.
constexpr int kRampControls[] = {IDC_SEQ_START, IDC_SEQ_STOP,    IDC_SEQ_STEP,
                                 IDC_SEQ_DWELL, IDC_SEQ_ONE_WAY, IDC_SEQ_ROUND_TRIP};
// These act on m_hops by the index selected in the list, so they may be enabled only while the
// list shows the hops.
constexpr int kHopControls[] = {IDC_SEQ_HOP_LEVEL,    IDC_SEQ_HOP_DWELL, IDC_SEQ_HOP_ADD,
                                IDC_SEQ_HOP_REMOVE,   IDC_SEQ_HOP_UP,    IDC_SEQ_HOP_DOWN,
                                IDC_SEQ_DEFAULT_DWELL};
// What `play` reads at most; a profile is text a person or a script wrote.
constexpr std::uintmax_t kLargestProfile = 64u << 20;

// The dialog's number boxes work in int, so the engine's limit is brought down to that type once,
// here.
constexpr int kMaxDwellMs = static_cast<int>(seq::kMaxDwell.count());
// Nine digits stay below the largest 32-bit int, 2,147,483,647, so the count passes through the
// int fields and the cast to unsigned unchanged.
constexpr int kMaxRuns = 999'999'999;
constexpr int kDefaultDwellMs = 100;

// Goes through a C string, so text after an embedded null character would be dropped.
std::wstring Wide(const std::string& text) {
    return MultiByteToWide(text.c_str());
}

// The panel's own attenuator, over its writer thread. The panel learns of an unplugging from the
// platform before a write fails, and says so here, so that the run ends at the next boundary and
// no end level goes to a device that is gone.
class PanelTarget : public seq::Target {
public:
    // Both arguments are kept by reference: the inner target and the flag must outlive this
    // object. In OnRun the inner target is a local declared just before it, and the flag is a
    // member of the dialog.
    PanelTarget(seq::WriterTarget& inner, const std::atomic<bool>& gone)
        : m_inner(inner), m_gone(gone) {}
    void Write(int level, Done done) override { m_inner.Write(level, std::move(done)); }
    bool WriteAhead(int level, seq::TimePoint planned, seq::Clock& clock, Due due,
                    Done done) override {
        return m_inner.WriteAhead(level, planned, clock, std::move(due), std::move(done));
    }
    // Either source is enough. The flag is set on the window thread and read on the run's thread,
    // hence the atomic.
    bool DeviceGone() override { return m_gone.load() || m_inner.DeviceGone(); }

private:
    seq::WriterTarget& m_inner;
    const std::atomic<bool>& m_gone;
};

// "; lateness p50 0.041 ms, p99 0.552 ms, max 0.552 ms" over the writes kept so far, as the
// summary words it over the whole run; nothing before the first write.
std::string LatenessText(const std::deque<seq::WriteRecord>& records) {
    std::vector<std::chrono::nanoseconds> lateness;
    lateness.reserve(records.size());
    for (const seq::WriteRecord& record : records) {
        // A write that started early counts as zero, not as a negative lateness: planned at 100 ms
        // and started at 99.9 ms gives 0, so early writes do not pull the percentiles below what a
        // reader expects.
        lateness.push_back(std::max(std::chrono::nanoseconds{0}, record.start - record.planned));
    }
    // The ranks below need at least one value: with none, the index would be 0 - 1 in an unsigned
    // type and wrap to a huge number.
    if (lateness.empty()) {
        return {};
    }
    // The nearest rank, as the engine ranks them.
    const auto rank = [&lateness](double p) {
        // With 10 values, p50 gives ceil(5.0) - 1 = 4, the fifth smallest, and p99 gives ceil(9.9)
        // - 1 = 9, the largest. With a single value both give index 0. So with few records p99 and
        // max are the same number.
        const auto index =
            static_cast<std::size_t>(std::ceil(p * static_cast<double>(lateness.size()))) - 1;
        // Only the element at the index is put in its sorted place, which is cheaper than a full
        // sort as this runs on each progress message. The vector is reordered but loses nothing,
        // so the next call and the maximum still see all the values.
        std::nth_element(lateness.begin(), lateness.begin() + static_cast<std::ptrdiff_t>(index),
                         lateness.end());
        return lateness[index];
    };
    const auto p50 = rank(0.50);
    const auto p99 = rank(0.99);
    const auto max = *std::max_element(lateness.begin(), lateness.end());
    return "; lateness p50 " + seq::Milliseconds3(p50) + " ms, p99 " + seq::Milliseconds3(p99) +
           " ms, max " + seq::Milliseconds3(max) + " ms";
}

// "12 dB, 250 ms"; an empty level leaves the attenuator as it is.
std::wstring RowText(std::optional<int> level, std::optional<int> dwellMs) {
    return (level ? std::to_wstring(*level) + L" dB" : std::wstring(L"unchanged")) + L", " +
           (dwellMs ? std::to_wstring(*dwellMs) + L" ms" : std::wstring(L"default dwell"));
}

// Called after a stream failed to open, since the stream itself gives no reason. It asks the file
// system anew: a file that exists and can be queried yields only the general wording.
std::string ReadFailure(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return "it does not exist";
    }
    return error ? error.message() : "it did not open";
}

// The file name as the system spells it, so that a name the locale cannot show still opens.
std::filesystem::path FilePath(const std::wstring& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    return std::filesystem::path(NarrowFromWide(path));
#endif
}

}  // namespace

// A change of kind has its own handler because the list must be refilled as well; the other
// settings only need the start state worked out again. The hop level, hop dwell and profile path
// boxes are not mapped: they are read when their buttons are pressed.
BEGIN_MESSAGE_MAP(CSequenceDlg, CDialog)
ON_BN_CLICKED(IDC_SEQ_RUN, &CSequenceDlg::OnRun)
ON_BN_CLICKED(IDC_SEQ_HALT, &CSequenceDlg::OnHalt)
ON_BN_CLICKED(IDC_SEQ_ONE_WAY, &CSequenceDlg::OnInputChanged)
ON_BN_CLICKED(IDC_SEQ_ROUND_TRIP, &CSequenceDlg::OnInputChanged)
ON_BN_CLICKED(IDC_SEQ_REPEAT_N, &CSequenceDlg::OnInputChanged)
ON_BN_CLICKED(IDC_SEQ_FOREVER, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_START, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_STOP, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_STEP, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_DWELL, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_RETURN_STEP, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_RETURN_DWELL, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_HOLD, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_REPEAT, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_IDLE, &CSequenceDlg::OnInputChanged)
ON_EN_CHANGE(IDC_SEQ_AT_END, &CSequenceDlg::OnInputChanged)
ON_BN_CLICKED(IDC_SEQ_KIND_RAMP, &CSequenceDlg::OnKindChanged)
ON_BN_CLICKED(IDC_SEQ_KIND_HOPS, &CSequenceDlg::OnKindChanged)
ON_BN_CLICKED(IDC_SEQ_KIND_PROFILE, &CSequenceDlg::OnKindChanged)
ON_BN_CLICKED(IDC_SEQ_HOP_ADD, &CSequenceDlg::OnAddHop)
ON_BN_CLICKED(IDC_SEQ_HOP_REMOVE, &CSequenceDlg::OnRemoveHop)
ON_BN_CLICKED(IDC_SEQ_HOP_UP, &CSequenceDlg::OnHopUp)
ON_BN_CLICKED(IDC_SEQ_HOP_DOWN, &CSequenceDlg::OnHopDown)
ON_BN_CLICKED(IDC_SEQ_PROFILE_OPEN, &CSequenceDlg::OnOpenProfile)
ON_BN_CLICKED(IDC_SEQ_PROFILE_SAVE, &CSequenceDlg::OnSaveProfile)
ON_EN_CHANGE(IDC_SEQ_DEFAULT_DWELL, &CSequenceDlg::OnInputChanged)
ON_MESSAGE(WM_SEQUENCE_PROGRESS, &CSequenceDlg::OnProgress)
ON_MESSAGE(WM_SEQUENCE_DONE, &CSequenceDlg::OnDone)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSequenceDlg::CSequenceDlg(DeviceHandle device, std::wstring devicePath, CWnd* parent)
    : CDialog(IDD_SEQUENCE, parent),
      m_nKind(kRamp),
      m_nStart(kMinLevel),
      m_nStop(kMaxLevel),
      m_nStep(1),
      m_nDwell(100),
      m_nWay(0),
      m_nReturnStep(1),
      m_nReturnDwell(100),
      m_nHold(0),
      m_nRepeatKind(0),
      m_nRepeat(1),
      m_nIdle(0),
      m_device(device),
      m_devicePath(std::move(devicePath)),
      m_deviceName(DisplayText(NarrowFromWide(m_devicePath))) {}

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the program, so the run must be joined here even if the window is long gone.
CSequenceDlg::~CSequenceDlg() {
    StopRun("closing the window");
}

// Moves values between the members and the boxes in both directions. Filling the boxes covers all
// of them whatever the kind; reading them back covers the ramp's boxes only when the ramp is
// chosen.
void CSequenceDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEQ_ROWS, m_listRows);
    // The kind has to be exchanged before the early return below, which decides by its new value.
    DDX_Radio(pDX, IDC_SEQ_KIND_RAMP, m_nKind);
    DDX_Radio(pDX, IDC_SEQ_REPEAT_N, m_nRepeatKind);
    DDX_Text(pDX, IDC_SEQ_REPEAT, m_nRepeat);
    DDV_MinMaxInt(pDX, m_nRepeat, 1, kMaxRuns);
    DDX_Text(pDX, IDC_SEQ_IDLE, m_nIdle);
    DDV_MinMaxInt(pDX, m_nIdle, 0, kMaxDwellMs);
    if (pDX->m_bSaveAndValidate && m_nKind != kRamp) {
        // The ramp's boxes are not what runs: what they hold stays as typed.
        return;
    }
    // The levels follow the Attenuation box's rule: whole numbers of the device's range.
    DDX_Text(pDX, IDC_SEQ_START, m_nStart);
    DDV_MinMaxInt(pDX, m_nStart, kMinLevel, kMaxLevel);
    DDX_Text(pDX, IDC_SEQ_STOP, m_nStop);
    DDV_MinMaxInt(pDX, m_nStop, kMinLevel, kMaxLevel);
    DDX_Text(pDX, IDC_SEQ_STEP, m_nStep);
    // The largest step spans the whole range in one go; zero is refused because a ramp would never
    // advance.
    DDV_MinMaxInt(pDX, m_nStep, 1, kMaxLevel - kMinLevel);
    DDX_Text(pDX, IDC_SEQ_DWELL, m_nDwell);
    DDV_MinMaxInt(pDX, m_nDwell, static_cast<int>(seq::kMinDwell.count()), kMaxDwellMs);
    DDX_Radio(pDX, IDC_SEQ_ONE_WAY, m_nWay);
    DDX_Text(pDX, IDC_SEQ_RETURN_STEP, m_nReturnStep);
    DDV_MinMaxInt(pDX, m_nReturnStep, 1, kMaxLevel - kMinLevel);
    DDX_Text(pDX, IDC_SEQ_RETURN_DWELL, m_nReturnDwell);
    DDV_MinMaxInt(pDX, m_nReturnDwell, static_cast<int>(seq::kMinDwell.count()), kMaxDwellMs);
    DDX_Text(pDX, IDC_SEQ_HOLD, m_nHold);
    DDV_MinMaxInt(pDX, m_nHold, 0, kMaxDwellMs);
}

BOOL CSequenceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(Wide("Sequence - " + m_deviceName).c_str());
    // This box has no member in DoDataExchange, so its first value is set by hand. It is read
    // straight from the control when a hop needs it.
    SetDlgItemText(IDC_SEQ_DEFAULT_DWELL, std::to_wstring(kDefaultDwellMs).c_str());
    ShowRunning(false);
    UpdateStartState();
    return TRUE;
}

// Replaces the base handler without calling it, so Enter cannot close the window. While Run is
// greyed, Enter does nothing.
void CSequenceDlg::OnOK() {
    // Enter starts a run, as the default button says; the window stays.
    if (CWnd* run = GetDlgItem(IDC_SEQ_RUN); run != nullptr && run->IsWindowEnabled()) {
        OnRun();
    }
}

// The run is joined while the window still exists, so that FinishRun can still write the summary
// into it.
void CSequenceDlg::OnCancel() {
    StopRun("closing the window");
    DestroyWindow();
}

// Also reached when the window is destroyed without OnCancel. After OnCancel the run is already
// joined and StopRun returns at once.
void CSequenceDlg::OnDestroy() {
    StopRun("closing the window");
    CWnd::OnDestroy();
}

// Returns true with an unset level for an empty box, which means no end level was asked for; that
// is different from false, where why holds the reason. The level is reset first, so a failure
// never leaves an old value in it.
bool CSequenceDlg::ReadAtEnd(std::optional<int>* level, std::string* why) const {
    std::wstring text;
    if (CWnd* edit = GetDlgItem(IDC_SEQ_AT_END)) {
        edit->GetWindowText(text);
    }
    level->reset();
    if (text.empty()) {
        return true;
    }
    int value = 0;
    if (!AfxReadIntegerField(text, &value)) {
        *why = "The end level is no whole number.";
        return false;
    }
    // The range is judged by the engine's own check, so the panel accepts just the levels the
    // engine does.
    if (auto problem = seq::CheckLevel(value, "The end level")) {
        *why = *problem;
        return false;
    }
    *level = value;
    return true;
}

// Reads the controls directly and reports through why, so it can be called on each keystroke
// without a message box. An unset result means why has been filled in.
std::optional<seq::Repetition> CSequenceDlg::ReadRepetition(std::string* why) const {
    seq::Repetition repetition;
    if (IsDlgButtonChecked(IDC_SEQ_FOREVER) != 0) {
        // No count means that the run repeats until it is stopped; the count box is then not read
        // at all, so whatever it holds cannot block the run.
        repetition.times = std::nullopt;
    } else {
        std::wstring text;
        GetDlgItem(IDC_SEQ_REPEAT)->GetWindowText(text);
        int times = 0;
        if (!AfxReadIntegerField(text, &times) || times < 1 || times > kMaxRuns) {
            *why = "The number of runs must be a whole number from 1 to " +
                   std::to_string(kMaxRuns) + ".";
            return std::nullopt;
        }
        repetition.times = static_cast<unsigned>(times);
    }
    std::wstring idleText;
    GetDlgItem(IDC_SEQ_IDLE)->GetWindowText(idleText);
    int idle = 0;
    if (!AfxReadIntegerField(idleText, &idle)) {
        *why = "The idle time must be a whole number of milliseconds.";
        return std::nullopt;
    }
    // Only the number's form was checked so far; a negative or too long idle time is left to
    // CheckRepetition.
    repetition.idle = seq::Milliseconds{idle};
    if (auto problem = seq::CheckRepetition(repetition)) {
        *why = *problem;
        return std::nullopt;
    }
    return repetition;
}

// Builds the sequence of the chosen kind, or gives the reason why there is none. It changes
// nothing and shows nothing, so UpdateStartState, OnRun and SaveProfileFile can share it, and what
// is saved is what would run.
seq::Checked<seq::Sequence> CSequenceDlg::PlannedSequence() const {
    if (IsDlgButtonChecked(IDC_SEQ_KIND_HOPS) != 0) {
        return PlannedHops();
    }
    if (IsDlgButtonChecked(IDC_SEQ_KIND_PROFILE) != 0) {
        if (!m_profile) {
            return {std::nullopt, "Open a profile to run it."};
        }
        // A copy goes out, so OnRun may move the steps into its thread and the opened profile
        // stays as it was for the next run.
        return {m_profile, {}};
    }
    // Read from the controls as they are, without an exchange: the reason shows while typing.
    const auto number = [this](int id, int* value) {
        std::wstring text;
        GetDlgItem(id)->GetWindowText(text);
        return AfxReadIntegerField(text, value);
    };
    struct Field {
        int id;
        const char* name;
    };
    // The order matters: the code below picks values by position, and positions 4 to 6 are the
    // ones that only a round trip uses.
    const Field fields[] = {{IDC_SEQ_START, "The start level"},
                            {IDC_SEQ_STOP, "The stop level"},
                            {IDC_SEQ_STEP, "The step"},
                            {IDC_SEQ_DWELL, "The dwell"},
                            {IDC_SEQ_RETURN_STEP, "The return step"},
                            {IDC_SEQ_RETURN_DWELL, "The return dwell"},
                            {IDC_SEQ_HOLD, "The hold"}};
    int values[7] = {};
    const bool roundTrip = IsDlgButtonChecked(IDC_SEQ_ROUND_TRIP) != 0;
    for (std::size_t i = 0; i < 7; ++i) {
        // One way, the three return fields are left unread and stay zero, so leftover text in them
        // does not spoil the plan.
        if (!roundTrip && i >= 4) {
            break;
        }
        if (!number(fields[i].id, &values[i])) {
            return {std::nullopt, std::string(fields[i].name) + " is no whole number."};
        }
    }
    // When both dwells are too short, the message names the outgoing one; the return dwell is
    // named once the first is right. A one-way ramp skips the second test, as its return dwell was
    // never read.
    if (values[3] < seq::kMinDwell.count() || (roundTrip && values[5] < seq::kMinDwell.count())) {
        return {std::nullopt,
                std::string(values[3] < seq::kMinDwell.count() ? "The dwell" : "The return dwell") +
                    " must be at least " + std::to_string(seq::kMinDwell.count()) + " ms."};
    }
    if (!roundTrip) {
        return seq::LinearRamp(values[0], values[1], values[2], seq::Milliseconds{values[3]});
    }
    seq::RoundTrip trip;
    trip.start = values[0];
    trip.stop = values[1];
    trip.step = values[2];
    trip.dwell = seq::Milliseconds{values[3]};
    trip.returnStep = values[4];
    trip.returnDwell = seq::Milliseconds{values[5]};
    trip.hold = seq::Milliseconds{values[6]};
    return seq::BidirectionalRamp(trip);
}

// Turns the rows into two lists of equal length, one dwell for each level. With rows of 10 dB for
// 250 ms and 20 dB without a dwell, and 100 in the default box, the lists are {10, 20} and {250,
// 100}.
seq::Checked<seq::Sequence> CSequenceDlg::PlannedHops() const {
    if (m_hops.empty()) {
        return {std::nullopt, "The hop list is empty: add a level."};
    }
    std::optional<int> fallback;
    std::vector<int> levels;
    std::vector<seq::Milliseconds> dwells;
    for (const HopRow& row : m_hops) {
        // The default dwell is read at the first row that needs it and kept for the others. If
        // every row has its own dwell, the box is never looked at and may hold anything.
        if (!row.dwellMs && !fallback) {
            std::wstring text;
            GetDlgItem(IDC_SEQ_DEFAULT_DWELL)->GetWindowText(text);
            int value = 0;
            if (!AfxReadIntegerField(text, &value) || value < seq::kMinDwell.count() ||
                value > kMaxDwellMs) {
                return {std::nullopt, "The default dwell must be a whole number of ms from " +
                                          std::to_string(seq::kMinDwell.count()) + " to " +
                                          std::to_string(kMaxDwellMs) + "."};
            }
            fallback = value;
        }
        levels.push_back(row.level);
        dwells.emplace_back(row.dwellMs ? *row.dwellMs : *fallback);
    }
    return seq::HopList(levels, dwells);
}

// Refills the list from m_hops or the opened profile and selects the given row; -1 or an index
// past the end selects none. For a ramp, or a profile kind with nothing opened, the list is left
// empty.
void CSequenceDlg::ShowRows(int selected) {
    // The list is attached in DoDataExchange, so before the first exchange there is no control to
    // fill.
    if (m_listRows.m_hWnd == nullptr) {
        return;
    }
    m_listRows.ResetContent();
    if (IsDlgButtonChecked(IDC_SEQ_KIND_HOPS) != 0) {
        for (const HopRow& row : m_hops) {
            m_listRows.AddString(RowText(row.level, row.dwellMs).c_str());
        }
    } else if (IsDlgButtonChecked(IDC_SEQ_KIND_PROFILE) != 0 && m_profile) {
        const auto& steps = m_profile->steps;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // A profile keeps offsets, not dwells, so a row lasts until the next one starts, and
            // the last row until the end of the sequence. Offsets 0 and 250 with a duration of 400
            // show as 250 ms and 150 ms.
            const auto next = i + 1 < steps.size() ? steps[i + 1].offset : m_profile->duration;
            m_listRows.AddString(
                RowText(steps[i].levels[0], static_cast<int>((next - steps[i].offset).count()))
                    .c_str());
        }
    }
    if (selected >= 0 && selected < m_listRows.GetCount()) {
        m_listRows.SetCurSel(selected);
    }
}

void CSequenceDlg::OnKindChanged() {
    ShowRows(-1);
    OnInputChanged();
}

// The hop is checked completely before m_hops changes, so a refused entry leaves the list alone
// and the focus in the box to correct.
void CSequenceDlg::OnAddHop() {
    if (IsRunning()) {
        return;
    }
    std::wstring levelText;
    std::wstring dwellText;
    GetDlgItem(IDC_SEQ_HOP_LEVEL)->GetWindowText(levelText);
    GetDlgItem(IDC_SEQ_HOP_DWELL)->GetWindowText(dwellText);
    HopRow row;
    // Refused where it is typed, as the Attenuation box refuses a level.
    const auto refuse = [this](int id, const std::string& why) {
        MessageBox(Wide(why).c_str(), nullptr, MB_ICONWARNING);
        GetDlgItem(id)->SetFocus();
    };
    if (!AfxReadIntegerField(levelText, &row.level) || row.level < kMinLevel ||
        row.level > kMaxLevel) {
        refuse(IDC_SEQ_HOP_LEVEL, "Enter a level from " + std::to_string(kMinLevel) + " to " +
                                      std::to_string(kMaxLevel) + " dB.");
        return;
    }
    // An empty box leaves the row's dwell unset. It is filled in by PlannedHops, so a later change
    // of the default dwell still reaches this row.
    if (!dwellText.empty()) {
        int dwell = 0;
        if (!AfxReadIntegerField(dwellText, &dwell) || dwell < seq::kMinDwell.count() ||
            dwell > kMaxDwellMs) {
            refuse(IDC_SEQ_HOP_DWELL, "Enter a dwell from " +
                                          std::to_string(seq::kMinDwell.count()) + " to " +
                                          std::to_string(kMaxDwellMs) +
                                          " ms, or leave it empty for the default dwell.");
            return;
        }
        row.dwellMs = dwell;
    }
    // After the selected row, so that a list is built in the order it is typed.
    const int selected = m_listRows.GetCurSel();
    // With three hops and index 1 selected, the new row goes in at index 2; with nothing selected
    // it goes to the end, at index 3.
    const auto at = selected >= 0 ? static_cast<std::size_t>(selected) + 1 : m_hops.size();
    m_hops.insert(m_hops.begin() + static_cast<std::ptrdiff_t>(at), row);
    // Selecting the new row makes the next addition land right after it.
    ShowRows(static_cast<int>(at));
    UpdateStartState();
}

void CSequenceDlg::OnRemoveHop() {
    const int selected = m_listRows.GetCurSel();
    if (IsRunning() || selected < 0 || static_cast<std::size_t>(selected) >= m_hops.size()) {
        return;
    }
    m_hops.erase(m_hops.begin() + selected);
    // The selection stays at the same index, now the following row, or moves to the new last one:
    // of three rows, removing index 2 selects index 1. When the last remaining row goes, the
    // result is -1 and nothing is selected.
    ShowRows(std::min(selected, static_cast<int>(m_hops.size()) - 1));
    UpdateStartState();
}

void CSequenceDlg::MoveHop(int by) {
    const int selected = m_listRows.GetCurSel();
    const int target = selected + by;
    // The selection needs its own test: with nothing selected, -1 moved down by one would give
    // target 0, which looks valid. At the top and bottom of the list the move is ignored.
    if (IsRunning() || selected < 0 || target < 0 ||
        static_cast<std::size_t>(target) >= m_hops.size()) {
        return;
    }
    std::swap(m_hops[static_cast<std::size_t>(selected)], m_hops[static_cast<std::size_t>(target)]);
    // The selection follows the moved row, so pressing the button again carries it further.
    ShowRows(target);
    UpdateStartState();
}

void CSequenceDlg::OnHopUp() {
    MoveHop(-1);
}

void CSequenceDlg::OnHopDown() {
    MoveHop(1);
}

void CSequenceDlg::OnOpenProfile() {
    std::wstring path;
    GetDlgItem(IDC_SEQ_PROFILE_PATH)->GetWindowText(path);
    // Opening a profile is choosing to run it.
    for (const int kind : {IDC_SEQ_KIND_RAMP, IDC_SEQ_KIND_HOPS, IDC_SEQ_KIND_PROFILE}) {
        // All three buttons are set because checking one by code does not clear the others. It
        // also sends no click, so OnKindChanged does not run; OpenProfileFile refreshes the list
        // and the start state itself.
        CheckDlgButton(kind, kind == IDC_SEQ_KIND_PROFILE ? BST_CHECKED : BST_UNCHECKED);
    }
    OpenProfileFile(path);
}

void CSequenceDlg::OnSaveProfile() {
    std::wstring path;
    GetDlgItem(IDC_SEQ_PROFILE_PATH)->GetWindowText(path);
    SaveProfileFile(path);
}

// Returns true only once the file is written. A run in progress or a plan that does not hold gives
// false without a message, since the window already shows the reason; declining to replace a file
// is silent too.
bool CSequenceDlg::SaveProfileFile(const std::wstring& path) {
    const auto planned = PlannedSequence();
    const std::string name = DisplayText(NarrowFromWide(path));
    const auto fail = [this](const std::string& why) {
        MessageBox(Wide(why).c_str(), nullptr, MB_ICONWARNING);
        return false;
    };
    if (IsRunning() || !planned) {
        return false;
    }
    if (path.empty()) {
        return fail("Enter the name of the CSV file to save the sequence to.");
    }
    // The saved column is named by the serial number if the device reports one that is not empty,
    // otherwise by its path. ProfileColumn knows both kinds of key, so this panel can find its
    // column again.
    seq::AttenuatorKey key;
    char serial[kStringBufferLength] = {};
    if (m_device != nullptr &&
        HidDevice_GetString(m_device, kSerialString, serial, sizeof serial) == kHidSuccess &&
        serial[0] != '\0') {
        key.kind = seq::AttenuatorKey::Kind::Serial;
        key.text = serial;
    } else {
        key.kind = seq::AttenuatorKey::Kind::Path;
        key.text = NarrowFromWide(m_devicePath);
    }
    // The text is made before the file is looked at, so a sequence that cannot be written as a
    // profile asks no question about replacing and leaves the old file alone.
    const auto text = seq::ProfileText(*planned.value, {key});
    if (!text) {
        return fail("Cannot save the sequence to " + name + ": " + text.error);
    }
    const std::filesystem::path file = FilePath(path);
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        return fail(name + " is a directory.");
    }
    if (std::filesystem::exists(file, error) &&
        MessageBox(Wide(name + " exists. Replace it?").c_str(), nullptr,
                   MB_YESNO | MB_ICONWARNING) != IDYES) {
        return false;
    }
    // Replaced whole through a temporary file beside it, as the state record is: a write that
    // fails halfway leaves the profile that was there, never a cut one.
    std::string why;
    if (!state::ReplaceFile(file, *text.value, &why)) {
        return fail("Cannot write " + name + ": " + why + ".");
    }
    const std::size_t rows = planned.value->steps.size();
    SetDlgItemText(IDC_SEQ_PROFILE_INFO, Wide("Saved " + std::to_string(rows) +
                                              (rows == 1 ? " row" : " rows") + " to " + name + ".")
                                             .c_str());
    return true;
}

// Finds which attenuator column of the profile belongs to this panel's device, counted from 0. If
// none does, why says so and the result is unset.
std::optional<std::size_t> CSequenceDlg::ProfileColumn(const seq::Profile& profile,
                                                       std::string* why) const {
    const auto& keys = profile.attenuators;
    // A lone column is taken whatever its key names, so a profile made for one attenuator can be
    // run on another.
    if (keys.size() == 1) {
        return 0;
    }
    char serial[kStringBufferLength] = {};
    const bool hasSerial =
        m_device != nullptr &&
        HidDevice_GetString(m_device, kSerialString, serial, sizeof serial) == kHidSuccess;
    // The index `dravix-cli list` prints for the connected attenuator now.
    std::optional<std::uint32_t> index;
    const std::uint32_t count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    // The index is looked up by comparing device paths, and the search ends at the first match. If
    // the device is no longer listed, the index stays unset and no index key can match.
    for (std::uint32_t i = 0; i < count && !index; ++i) {
        char buffer[kStringBufferLength] = {};
        if (HidDevice_GetHidString(i, kAttenuatorVid, kAttenuatorPid, kPathString, buffer,
                                   sizeof buffer) == kHidSuccess &&
            DevicePathsEqual(DevicePathFromBuffer(buffer, sizeof buffer), m_devicePath)) {
            index = i;
        }
    }
    // The first key that matches wins, in column order and not by kind of key.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const seq::AttenuatorKey& key = keys[i];
        switch (key.kind) {
            case seq::AttenuatorKey::Kind::Path:
                if (DevicePathsEqual(Wide(key.text), m_devicePath)) {
                    return i;
                }
                break;
            case seq::AttenuatorKey::Kind::Serial:
                if (hasSerial && key.text == serial) {
                    return i;
                }
                break;
            case seq::AttenuatorKey::Kind::Index:
                if (index && key.index == *index) {
                    return i;
                }
                break;
            case seq::AttenuatorKey::Kind::Alias:
                // The panel knows no aliases: they are the server's and the CLI's configuration.
                break;
        }
    }
    *why = m_profileName + " has " + std::to_string(keys.size()) +
           " attenuator columns and none names " + m_deviceName + " (by path:, serial: or index:).";
    return std::nullopt;
}

// Replaces the opened profile. The old one is dropped before the new file is looked at, so after a
// failure there is no profile, and Run cannot start the earlier one under the new name.
bool CSequenceDlg::OpenProfileFile(const std::wstring& path) {
    if (IsRunning()) {
        return false;
    }
    m_profile.reset();
    m_profileName = DisplayText(NarrowFromWide(path));
    // The list and the start state are brought up to date before the message box opens, so the
    // window behind it no longer shows the old rows.
    const auto fail = [this](const std::string& why) {
        SetDlgItemText(IDC_SEQ_PROFILE_INFO, L"");
        ShowRows(-1);
        UpdateStartState();
        MessageBox(Wide(why).c_str(), nullptr, MB_ICONWARNING);
        return false;
    };
    const std::filesystem::path file = FilePath(path);
    std::error_code error;
    if (path.empty()) {
        return fail("Enter the name of a CSV profile.");
    }
    // Tested before opening, because on some systems a directory opens for reading without an
    // error and would fail later with a less helpful message.
    if (std::filesystem::is_directory(file, error)) {
        return fail(m_profileName + " is a directory, not a profile.");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return fail("Cannot read " + m_profileName + ": " + ReadFailure(file) + ".");
    }
    // The size is checked before the text is taken into memory. If the size cannot be told,
    // reading goes on.
    if (const auto size = std::filesystem::file_size(file, error);
        !error && size > kLargestProfile) {
        return fail(m_profileName + " is larger than 64 MiB.");
    }
    std::ostringstream text;
    text << in.rdbuf();
    const auto profile = seq::ReadProfile(text.str());
    if (!profile) {
        return fail(m_profileName + ", " + profile.error);
    }
    std::string why;
    const auto column = ProfileColumn(*profile.value, &why);
    if (!column) {
        return fail(why);
    }
    // Only this device's column is kept, with all the offsets and the full duration. A row that
    // has no level for this column stays as a step that leaves the level unchanged, so the timing
    // is that of the whole profile.
    seq::Sequence single;
    single.duration = profile.value->sequence.duration;
    for (const seq::Step& step : profile.value->sequence.steps) {
        single.steps.push_back(seq::Step{step.offset, {step.levels[*column]}});
    }
    // Set only now that everything has succeeded; the failures above leave m_profile empty.
    m_profile = std::move(single);
    const std::size_t rows = m_profile->steps.size();
    // The first attenuator column, index 0, is announced as column 2 of the file.
    SetDlgItemText(IDC_SEQ_PROFILE_INFO,
                   Wide(m_profileName + ": " + std::to_string(rows) +
                        (rows == 1 ? " row" : " rows") + ", column " + std::to_string(*column + 2))
                       .c_str());
    ShowRows(-1);
    UpdateStartState();
    return true;
}

// Works out the first reason that prevents a run, shows it, and enables the controls to match. An
// empty reason is what allows Run, so each check that fails must fill it in.
void CSequenceDlg::UpdateStartState() {
    std::string why;
    std::optional<int> atEnd;
    if (m_device == nullptr) {
        why = "The attenuator is no longer connected.";
    } else if (const auto planned = PlannedSequence(); !planned) {
        why = planned.error;
    } else if (ReadRepetition(&why)) {
        // The result is not needed here: on failure why is filled, and that alone greys Run.
        ReadAtEnd(&atEnd, &why);
    }
    SetDlgItemText(IDC_SEQ_REASON, Wide(why).c_str());
    const bool idle = !IsRunning();
    const bool ramp = IsDlgButtonChecked(IDC_SEQ_KIND_RAMP) != 0;
    const bool hops = IsDlgButtonChecked(IDC_SEQ_KIND_HOPS) != 0;
    const bool roundTrip = IsDlgButtonChecked(IDC_SEQ_ROUND_TRIP) != 0;
    const auto enable = [this](int id, bool on) {
        GetDlgItem(id)->EnableWindow(on ? TRUE : FALSE);
    };
    for (const int id : kRampControls) {
        // A control is usable only if no run goes on and its kind is chosen. Calling this during a
        // run therefore does not open the settings again.
        enable(id, idle && ramp);
    }
    for (const int id : {IDC_SEQ_RETURN_STEP, IDC_SEQ_RETURN_DWELL, IDC_SEQ_HOLD}) {
        enable(id, idle && ramp && roundTrip);
    }
    for (const int id : kHopControls) {
        enable(id, idle && hops);
    }
    // Saving needs a valid plan but not a valid repeat count, idle time or end level, so it can be
    // possible while Run is greyed.
    enable(IDC_SEQ_PROFILE_SAVE, idle && PlannedSequence().value.has_value());
    enable(IDC_SEQ_ROWS, !ramp);
    GetDlgItem(IDC_SEQ_REPEAT)
        ->EnableWindow(!IsRunning() && IsDlgButtonChecked(IDC_SEQ_FOREVER) == 0 ? TRUE : FALSE);
    GetDlgItem(IDC_SEQ_RUN)->EnableWindow(!IsRunning() && why.empty() ? TRUE : FALSE);
}

void CSequenceDlg::OnInputChanged() {
    // Edit boxes may report changes while the dialog is still being built; until the Run button
    // exists there is no complete set of controls to read.
    if (m_hWnd != nullptr && GetDlgItem(IDC_SEQ_RUN) != nullptr) {
        UpdateStartState();
    }
}

// Switches the window between its two states. ShowRunning(false) first enables all the settings,
// and UpdateStartState then narrows them to the chosen kind.
void CSequenceDlg::ShowRunning(bool running) {
    CWnd* run = GetDlgItem(IDC_SEQ_RUN);
    CWnd* halt = GetDlgItem(IDC_SEQ_HALT);
    // A control disabled while it has the focus keeps it and takes no keys: Esc, Tab and the
    // mnemonics would no longer reach the window. The focus goes to the button that takes over.
    const CWnd* focus = CWnd::GetFocus();
    // The focus is noted before anything is enabled or disabled, and moved only if it was on the
    // button that goes grey; a user working elsewhere in the window is left there.
    const bool runFocused = focus != nullptr && focus->m_hWnd == run->m_hWnd;
    const bool haltFocused = focus != nullptr && focus->m_hWnd == halt->m_hWnd;
    for (const int id : kSettings) {
        GetDlgItem(id)->EnableWindow(running ? FALSE : TRUE);
    }
    halt->EnableWindow(running ? TRUE : FALSE);
    if (!running) {
        UpdateStartState();
        // This must follow UpdateStartState, which decides whether Run is enabled. If it is not,
        // the focus goes to the Cancel button.
        if (haltFocused) {
            (run->IsWindowEnabled() ? run : GetDlgItem(IDCANCEL))->SetFocus();
        }
    } else {
        if (runFocused) {
            halt->SetFocus();
        }
        run->EnableWindow(FALSE);
    }
}

// Checks everything on the window thread, clears what the last run left, and only then starts the
// thread. Anything the worker reads has to be set before that point.
void CSequenceDlg::OnRun() {
    if (IsRunning() || m_device == nullptr || !UpdateData(TRUE)) {
        return;
    }
    auto planned = PlannedSequence();
    std::string why;
    std::optional<int> atEnd;
    // The reasons are asked for in the order UpdateStartState uses. A plan that failed has its own
    // error; otherwise why belongs to the repetition or the end level.
    const auto repetition = ReadRepetition(&why);
    if (!planned || !repetition || !ReadAtEnd(&atEnd, &why)) {
        MessageBox(Wide(planned ? why : planned.error).c_str(), nullptr, MB_ICONWARNING);
        return;
    }
    seq::RunOptions options;
    options.repetition = *repetition;
    options.atEnd = atEnd;
    // The write records are kept here instead, by the record callback below, which holds on to the
    // newest ones only.
    options.keepRecords = false;
    options.stop = &m_stopRequest.Flag();

    {
        const std::lock_guard lock(m_mutex);
        // The step count is taken now because the sequence is moved into the thread further down.
        m_steps = planned.value->steps.size();
        m_runs = repetition->times;
        m_run = 0;
        m_step = 0;
        m_soFar = {};
        m_records.clear();
        m_summary.reset();
        m_runError.clear();
    }
    // Cleared before the thread exists: a request left from the last run would stop the new one at
    // once.
    m_stopRequest.Reset();
    m_deviceGone = false;
    m_progressPosted = false;
    m_cause.clear();
    SetDlgItemText(IDC_SEQ_PROGRESS, L"");
    SetDlgItemText(IDC_SEQ_SUMMARY, L"");

    const HWND window = m_hWnd;
    // Messages carry this number. One still waiting in the queue from an earlier run then no
    // longer matches, and cannot end or describe the new run.
    const WPARAM generation = ++m_generation;
    options.progress = [this, window, generation](std::uint64_t run, std::size_t step,
                                                  const seq::Summary& soFar) {
        {
            const std::lock_guard lock(m_mutex);
            m_run = run;
            m_step = step;
            m_soFar = soFar;
        }
        // One message waiting at a time: a 1 ms sequence must not flood the window's queue.
        if (!m_progressPosted.exchange(true)) {
            ::PostMessage(window, WM_SEQUENCE_PROGRESS, generation, 0);
        }
    };
    // Drops the oldest record once more than kKeptRecords are held, so an endless run does not
    // grow in memory. The lateness in the progress line thus covers the newest writes only.
    options.record = [this](const seq::WriteRecord& record) {
        const std::lock_guard lock(m_mutex);
        m_records.push_back(record);
        if (m_records.size() > kKeptRecords) {
            m_records.pop_front();
        }
    };

    m_thread =
        std::thread([this, window, generation, sequence = std::move(*planned.value), options] {
            // Declared outside the block so that it outlives the writer. The block destroys its
            // objects in reverse order, the targets before the writer they use, and only
            // afterwards is the result stored and the end posted.
            seq::Checked<seq::RunResult> result;
            {
                AttenuatorWriter writer(m_device);
                seq::WriterTarget inner(writer, [this] { return !m_deviceGone.load(); });
                PanelTarget target(inner, m_deviceGone);
                seq::Target* targets[] = {&target};
                seq::SteadyClock clock(&m_stopRequest);
                result = seq::Run(sequence, targets, clock, options);
                // The writer goes here, once every write it took is done: the panel may write
                // again.
            }
            {
                const std::lock_guard lock(m_mutex);
                if (result) {
                    m_summary = result.value->summary;
                } else {
                    m_runError = result.error;
                }
            }
            ::PostMessage(window, WM_SEQUENCE_DONE, generation, 0);
        });
    ShowRunning(true);
}

// Only asks for the end and does not wait: the thread is joined in FinishRun when its last message
// reaches OnDone. The cause is set first, as the summary will name it.
void CSequenceDlg::OnHalt() {
    if (!IsRunning()) {
        return;
    }
    // The engine ends at once and posts its end; the window keeps taking messages meanwhile.
    m_cause = "the Stop button";
    m_stopRequest.Request();
}

// Ends the run and waits for it, unlike OnHalt. When it returns, the thread is joined and no
// longer uses the device. The calling thread is blocked until the engine has finished.
void CSequenceDlg::StopRun(const std::string& cause, bool deviceGone) {
    if (!IsRunning()) {
        return;
    }
    // The first cause stands: if the Stop button was pressed and the window is closed before the
    // run has ended, the summary still names the button.
    if (m_cause.empty()) {
        m_cause = cause;
    }
    // Set before the stop is requested, so that the target already reports the device gone when
    // the engine reacts to the request.
    if (deviceGone) {
        m_deviceGone = true;
    }
    m_stopRequest.Request();
    FinishRun();
}

LRESULT CSequenceDlg::OnProgress(WPARAM generation, LPARAM) {
    if (generation != m_generation) {
        return 0;
    }
    // Cleared before the numbers are read: a step that arrives after the reading then posts a new
    // message. In the other order its numbers could stay unshown until the next step.
    m_progressPosted = false;
    std::string text;
    {
        const std::lock_guard lock(m_mutex);
        // Once the run has left a summary or an error, this message is late and the line is left
        // alone, as FinishRun writes its final text.
        if (!m_summary && m_runError.empty()) {
            text = seq::ProgressText(m_run, m_step, m_steps, m_runs,
                                     std::chrono::steady_clock::now() - m_soFar.begin,
                                     m_soFar.lateSteps) +
                   ", " + std::to_string(m_soFar.lateWrites) +
                   (m_soFar.lateWrites == 1 ? " write" : " writes") + " late" +
                   LatenessText(m_records);
        }
    }
    if (!text.empty()) {
        SetDlgItemText(IDC_SEQ_PROGRESS, Wide(text).c_str());
    }
    return 0;
}

LRESULT CSequenceDlg::OnDone(WPARAM generation, LPARAM) {
    // If StopRun has already joined the thread, this message may still be in the queue; joining a
    // second time would throw.
    if (generation == m_generation && IsRunning()) {
        FinishRun();
    }
    return 0;
}

// Must be called once for each started run, on the window thread. After the join the worker writes
// nothing more, so the copied results are final.
void CSequenceDlg::FinishRun() {
    m_thread.join();
    std::optional<seq::Summary> summary;
    std::string error;
    {
        const std::lock_guard lock(m_mutex);
        summary = m_summary;
        error = m_runError;
    }
    // Without a window there is nothing to show; joining the thread was all that was needed.
    if (m_hWnd == nullptr) {
        return;
    }
    std::string text;
    if (summary) {
        seq::Summary shown = *summary;
        // The panel saw the attenuator go before the engine's next boundary looked.
        if (m_deviceGone && shown.unplugged.empty()) {
            // The panel drives a single target, so index 0 is its attenuator. Only the shown copy
            // is changed; LastSummary still gives what the engine reported.
            shown.unplugged.push_back(0);
        }
        text = seq::SummaryText(shown, 1, m_cause, {m_deviceName});
        std::uint64_t run = 0;
        std::size_t step = 0;
        {
            const std::lock_guard lock(m_mutex);
            run = m_run;
            step = m_step;
        }
        // The final line uses the run's own begin and end, not the present time as OnProgress
        // does, so the delay until this message was handled is not counted.
        SetDlgItemText(IDC_SEQ_PROGRESS,
                       Wide(seq::ProgressText(run, step, m_steps, m_runs, shown.end - shown.begin,
                                              shown.lateSteps))
                           .c_str());
    } else {
        text = error;
    }
    // Shows the summary, or the engine's error if the run gave none. The settings are opened again
    // only after that.
    SetDlgItemText(IDC_SEQ_SUMMARY, Wide(text).c_str());
    ShowRunning(false);
}

// Forgets the handle and greys Run, with the reason shown. It does not end a run; StopRun has to
// come first, since the worker takes the handle from the same member.
void CSequenceDlg::ReleaseDevice() {
    m_device = nullptr;
    if (m_hWnd != nullptr) {
        UpdateStartState();
    }
}

// Returns a copy made under the lock, because the worker may add and drop records during the call.
// It holds at most the newest kKeptRecords.
std::vector<seq::WriteRecord> CSequenceDlg::Records() const {
    const std::lock_guard lock(m_mutex);
    return {m_records.begin(), m_records.end()};
}

// Unset from the start of a run until its thread has finished, and also after a run that ended in
// an error.
std::optional<seq::Summary> CSequenceDlg::LastSummary() const {
    const std::lock_guard lock(m_mutex);
    return m_summary;
}
