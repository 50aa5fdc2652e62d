#include "ui/sequence_dlg.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/integer_field.h"
#include "base/text.h"
#include "device/attenuator_writer.h"
#include "device/value_ranges.h"
#include "framework/data_exchange.h"
#include "res/resource.h"
#include "sequence/run_text.h"
#include "sequence/writer_target.h"

namespace {

constexpr int kEdits[] = {IDC_SEQ_START,       IDC_SEQ_STOP,         IDC_SEQ_STEP, IDC_SEQ_DWELL,
                          IDC_SEQ_RETURN_STEP, IDC_SEQ_RETURN_DWELL, IDC_SEQ_HOLD, IDC_SEQ_REPEAT,
                          IDC_SEQ_IDLE,        IDC_SEQ_AT_END};
// The settings that cannot change while a run goes on.
constexpr int kSettings[] = {
    IDC_SEQ_START,      IDC_SEQ_STOP,        IDC_SEQ_STEP,         IDC_SEQ_DWELL, IDC_SEQ_ONE_WAY,
    IDC_SEQ_ROUND_TRIP, IDC_SEQ_RETURN_STEP, IDC_SEQ_RETURN_DWELL, IDC_SEQ_HOLD,  IDC_SEQ_REPEAT_N,
    IDC_SEQ_FOREVER,    IDC_SEQ_REPEAT,      IDC_SEQ_IDLE,         IDC_SEQ_AT_END};

constexpr int kMaxDwellMs = static_cast<int>(seq::kMaxDwell.count());
constexpr int kMaxRuns = 999'999'999;

std::wstring Wide(const std::string& text) {
    return MultiByteToWide(text.c_str());
}

// The panel's own attenuator, over its writer thread. The panel learns of an unplugging from the
// platform before a write fails, and says so here, so that the run ends at the next boundary and
// no end level goes to a device that is gone.
class PanelTarget : public seq::Target {
public:
    PanelTarget(seq::WriterTarget& inner, const std::atomic<bool>& gone)
        : m_inner(inner), m_gone(gone) {}
    void Write(int level, Done done) override { m_inner.Write(level, std::move(done)); }
    bool WriteAhead(int level, seq::TimePoint planned, seq::Clock& clock, Due due,
                    Done done) override {
        return m_inner.WriteAhead(level, planned, clock, std::move(due), std::move(done));
    }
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
        lateness.push_back(std::max(std::chrono::nanoseconds{0}, record.start - record.planned));
    }
    if (lateness.empty()) {
        return {};
    }
    // The nearest rank, as the engine ranks them.
    const auto rank = [&lateness](double p) {
        const auto index =
            static_cast<std::size_t>(std::ceil(p * static_cast<double>(lateness.size()))) - 1;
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

}  // namespace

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
ON_MESSAGE(WM_SEQUENCE_PROGRESS, &CSequenceDlg::OnProgress)
ON_MESSAGE(WM_SEQUENCE_DONE, &CSequenceDlg::OnDone)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSequenceDlg::CSequenceDlg(DeviceHandle device, std::string deviceName, CWnd* parent)
    : CDialog(IDD_SEQUENCE, parent),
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
      m_deviceName(std::move(deviceName)) {}

CSequenceDlg::~CSequenceDlg() {
    StopRun("closing the window");
}

void CSequenceDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The levels follow the Attenuation box's rule: whole numbers of the device's range.
    DDX_Text(pDX, IDC_SEQ_START, m_nStart);
    DDV_MinMaxInt(pDX, m_nStart, kMinLevel, kMaxLevel);
    DDX_Text(pDX, IDC_SEQ_STOP, m_nStop);
    DDV_MinMaxInt(pDX, m_nStop, kMinLevel, kMaxLevel);
    DDX_Text(pDX, IDC_SEQ_STEP, m_nStep);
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
    DDX_Radio(pDX, IDC_SEQ_REPEAT_N, m_nRepeatKind);
    DDX_Text(pDX, IDC_SEQ_REPEAT, m_nRepeat);
    DDV_MinMaxInt(pDX, m_nRepeat, 1, kMaxRuns);
    DDX_Text(pDX, IDC_SEQ_IDLE, m_nIdle);
    DDV_MinMaxInt(pDX, m_nIdle, 0, kMaxDwellMs);
}

BOOL CSequenceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(Wide("Sequence - " + m_deviceName).c_str());
    ShowRunning(false);
    UpdateStartState();
    return TRUE;
}

void CSequenceDlg::OnOK() {
    // Enter starts a run, as the default button says; the window stays.
    if (CWnd* run = GetDlgItem(IDC_SEQ_RUN); run != nullptr && run->IsWindowEnabled()) {
        OnRun();
    }
}

void CSequenceDlg::OnCancel() {
    StopRun("closing the window");
    DestroyWindow();
}

void CSequenceDlg::OnDestroy() {
    StopRun("closing the window");
    CWnd::OnDestroy();
}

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
    if (auto problem = seq::CheckLevel(value, "The end level")) {
        *why = *problem;
        return false;
    }
    *level = value;
    return true;
}

std::optional<seq::Repetition> CSequenceDlg::ReadRepetition(std::string* why) const {
    seq::Repetition repetition;
    if (IsDlgButtonChecked(IDC_SEQ_FOREVER) != 0) {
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
    repetition.idle = seq::Milliseconds{idle};
    if (auto problem = seq::CheckRepetition(repetition)) {
        *why = *problem;
        return std::nullopt;
    }
    return repetition;
}

seq::Checked<seq::Sequence> CSequenceDlg::PlannedSequence() const {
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
        if (!roundTrip && i >= 4) {
            break;
        }
        if (!number(fields[i].id, &values[i])) {
            return {std::nullopt, std::string(fields[i].name) + " is no whole number."};
        }
    }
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

void CSequenceDlg::UpdateStartState() {
    std::string why;
    std::optional<int> atEnd;
    if (m_device == nullptr) {
        why = "The attenuator is no longer connected.";
    } else if (const auto planned = PlannedSequence(); !planned) {
        why = planned.error;
    } else if (ReadRepetition(&why)) {
        ReadAtEnd(&atEnd, &why);
    }
    SetDlgItemText(IDC_SEQ_REASON, Wide(why).c_str());
    const bool roundTrip = IsDlgButtonChecked(IDC_SEQ_ROUND_TRIP) != 0;
    for (const int id : {IDC_SEQ_RETURN_STEP, IDC_SEQ_RETURN_DWELL, IDC_SEQ_HOLD}) {
        GetDlgItem(id)->EnableWindow(!IsRunning() && roundTrip ? TRUE : FALSE);
    }
    GetDlgItem(IDC_SEQ_REPEAT)
        ->EnableWindow(!IsRunning() && IsDlgButtonChecked(IDC_SEQ_FOREVER) == 0 ? TRUE : FALSE);
    GetDlgItem(IDC_SEQ_RUN)->EnableWindow(!IsRunning() && why.empty() ? TRUE : FALSE);
}

void CSequenceDlg::OnInputChanged() {
    if (m_hWnd != nullptr && GetDlgItem(IDC_SEQ_RUN) != nullptr) {
        UpdateStartState();
    }
}

void CSequenceDlg::ShowRunning(bool running) {
    CWnd* run = GetDlgItem(IDC_SEQ_RUN);
    CWnd* halt = GetDlgItem(IDC_SEQ_HALT);
    // A control disabled while it has the focus keeps it and takes no keys: Esc, Tab and the
    // mnemonics would no longer reach the window. The focus goes to the button that takes over.
    const CWnd* focus = CWnd::GetFocus();
    const bool runFocused = focus != nullptr && focus->m_hWnd == run->m_hWnd;
    const bool haltFocused = focus != nullptr && focus->m_hWnd == halt->m_hWnd;
    for (const int id : kSettings) {
        GetDlgItem(id)->EnableWindow(running ? FALSE : TRUE);
    }
    halt->EnableWindow(running ? TRUE : FALSE);
    if (!running) {
        UpdateStartState();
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

void CSequenceDlg::OnRun() {
    if (IsRunning() || m_device == nullptr || !UpdateData(TRUE)) {
        return;
    }
    auto planned = PlannedSequence();
    std::string why;
    std::optional<int> atEnd;
    const auto repetition = ReadRepetition(&why);
    if (!planned || !repetition || !ReadAtEnd(&atEnd, &why)) {
        MessageBox(Wide(planned ? why : planned.error).c_str(), nullptr, MB_ICONWARNING);
        return;
    }
    seq::RunOptions options;
    options.repetition = *repetition;
    options.atEnd = atEnd;
    options.keepRecords = false;
    options.stop = &m_stopRequest.Flag();

    {
        const std::lock_guard lock(m_mutex);
        m_steps = planned.value->steps.size();
        m_runs = repetition->times;
        m_run = 0;
        m_step = 0;
        m_soFar = {};
        m_records.clear();
        m_summary.reset();
        m_runError.clear();
    }
    m_stopRequest.Reset();
    m_deviceGone = false;
    m_progressPosted = false;
    m_cause.clear();
    SetDlgItemText(IDC_SEQ_PROGRESS, L"");
    SetDlgItemText(IDC_SEQ_SUMMARY, L"");

    const HWND window = m_hWnd;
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
    options.record = [this](const seq::WriteRecord& record) {
        const std::lock_guard lock(m_mutex);
        m_records.push_back(record);
        if (m_records.size() > kKeptRecords) {
            m_records.pop_front();
        }
    };

    m_thread =
        std::thread([this, window, generation, sequence = std::move(*planned.value), options] {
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

void CSequenceDlg::OnHalt() {
    if (!IsRunning()) {
        return;
    }
    // The engine ends at once and posts its end; the window keeps taking messages meanwhile.
    m_cause = "the Stop button";
    m_stopRequest.Request();
}

void CSequenceDlg::StopRun(const std::string& cause, bool deviceGone) {
    if (!IsRunning()) {
        return;
    }
    if (m_cause.empty()) {
        m_cause = cause;
    }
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
    m_progressPosted = false;
    std::string text;
    {
        const std::lock_guard lock(m_mutex);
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
    if (generation == m_generation && IsRunning()) {
        FinishRun();
    }
    return 0;
}

void CSequenceDlg::FinishRun() {
    m_thread.join();
    std::optional<seq::Summary> summary;
    std::string error;
    {
        const std::lock_guard lock(m_mutex);
        summary = m_summary;
        error = m_runError;
    }
    if (m_hWnd == nullptr) {
        return;
    }
    std::string text;
    if (summary) {
        seq::Summary shown = *summary;
        // The panel saw the attenuator go before the engine's next boundary looked.
        if (m_deviceGone && shown.unplugged.empty()) {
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
        SetDlgItemText(IDC_SEQ_PROGRESS,
                       Wide(seq::ProgressText(run, step, m_steps, m_runs, shown.end - shown.begin,
                                              shown.lateSteps))
                           .c_str());
    } else {
        text = error;
    }
    SetDlgItemText(IDC_SEQ_SUMMARY, Wide(text).c_str());
    ShowRunning(false);
}

void CSequenceDlg::ReleaseDevice() {
    m_device = nullptr;
    if (m_hWnd != nullptr) {
        UpdateStartState();
    }
}

std::vector<seq::WriteRecord> CSequenceDlg::Records() const {
    const std::lock_guard lock(m_mutex);
    return {m_records.begin(), m_records.end()};
}

std::optional<seq::Summary> CSequenceDlg::LastSummary() const {
    const std::lock_guard lock(m_mutex);
    return m_summary;
}
