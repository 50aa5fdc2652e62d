// CSequenceDlg: the Sequence window, a modeless dialog beside the panel that runs a timed ramp,
// hop list or CSV profile on the panel's connected attenuator. The engine runs on a thread of its
// own and the attenuator's writer thread does the timing; what they report comes to the window as
// posted messages, so that the panel's thread never waits for a write while a run goes on.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/hid_device.h"
#include "framework/dialog.h"
#include "framework/list_box.h"
#include "sequence/clock.h"
#include "sequence/engine.h"
#include "sequence/profile.h"
#include "sequence/sequence.h"

/// Posted by the engine's thread: new progress is waiting (wParam: the run's generation).
inline constexpr UINT WM_SEQUENCE_PROGRESS = WM_APP + 1;
/// Posted by the engine's thread once the run is over and its summary is waiting (wParam: the
/// run's generation).
inline constexpr UINT WM_SEQUENCE_DONE = WM_APP + 2;

class CSequenceDlg : public CDialog {
public:
    /// Runs act on `device`, the panel's open attenuator at `devicePath`, which names it in what
    /// the window says and picks its column of a profile; the window writes to it only while a
    /// run goes on.
    CSequenceDlg(DeviceHandle device, std::wstring devicePath, CWnd* parent = nullptr);
    ~CSequenceDlg() override;

    /// The kinds of sequence, in the order of their radio buttons.
    enum Kind { kRamp = 0, kHops = 1, kProfile = 2 };

    /// A row of the hop list: a level and its own dwell, or the default dwell when it has none.
    struct HopRow {
        int level = 0;
        std::optional<int> dwellMs;
        bool operator==(const HopRow&) const = default;
    };

    // The settings, as the controls hold them after a save exchange.
    int m_nKind;
    int m_nStart;
    int m_nStop;
    int m_nStep;
    int m_nDwell;
    int m_nWay;  ///< 0 one way, 1 there and back
    int m_nReturnStep;
    int m_nReturnDwell;
    int m_nHold;
    int m_nRepeatKind;  ///< 0 a number of runs, 1 until stopped
    int m_nRepeat;
    int m_nIdle;

    const std::vector<HopRow>& HopRows() const { return m_hops; }
    /// The profile open now (the attenuator's column only), or none.
    const std::optional<seq::Sequence>& OpenProfile() const { return m_profile; }
    /// Reads the CSV file at `path` as `dravix-cli play` reads it and takes the connected
    /// attenuator's column (or its one column). A file with errors is not loaded: the profile
    /// open before goes too, and the first error is shown. False then.
    bool OpenProfileFile(const std::wstring& path);
    /// Writes the sequence the controls describe to `path` as a profile `play` reads, its column
    /// naming the connected attenuator (by serial number where it has one, else by path). An
    /// existing file is replaced only when the operator says so. False when nothing was written.
    bool SaveProfileFile(const std::wstring& path);

    bool IsRunning() const { return m_thread.joinable(); }
    /// The attenuator runs act on; null once the panel let it go.
    DeviceHandle Device() const { return m_device; }
    /// The panel closed the attenuator (after StopRun): the window stays, with what it last
    /// showed, and Start stays disabled.
    void ReleaseDevice();

    /// Stops the run at the next step boundary (at once in the middle of a dwell) and waits for
    /// its end, which writes the end level unless `deviceGone`: the attenuator went, and the
    /// summary says so. `cause` names what stopped it. Nothing when no run goes on.
    void StopRun(const std::string& cause, bool deviceGone = false);

    /// The sequence the controls describe now, or why there is none (the reason Start is
    /// disabled).
    seq::Checked<seq::Sequence> PlannedSequence() const;

    /// How many of the latest writes the window keeps: a run until stopped must not grow
    /// without end.
    static constexpr std::size_t kKeptRecords = 10000;

    /// The latest writes of the last run (at most kKeptRecords), in the order they finished,
    /// with their achieved times.
    std::vector<seq::WriteRecord> Records() const;
    /// The summary of the last run, once it is over.
    std::optional<seq::Summary> LastSummary() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnRun();
    void OnHalt();
    void OnInputChanged();
    void OnKindChanged();
    void OnAddHop();
    void OnRemoveHop();
    void OnHopUp();
    void OnHopDown();
    void OnOpenProfile();
    void OnSaveProfile();
    void OnDestroy();
    LRESULT OnProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnDone(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    /// The end level as typed: empty for none; false (with `why`) when it is no level.
    bool ReadAtEnd(std::optional<int>* level, std::string* why) const;
    std::optional<seq::Repetition> ReadRepetition(std::string* why) const;
    /// The hop list as the builders take it, or why there is none.
    seq::Checked<seq::Sequence> PlannedHops() const;
    /// Fills the list of rows with the chosen kind's rows and selects `selected`.
    void ShowRows(int selected);
    void MoveHop(int by);
    /// The profile's column that names the connected attenuator, or why none does.
    std::optional<std::size_t> ProfileColumn(const seq::Profile& profile, std::string* why) const;
    void ShowRunning(bool running);
    void UpdateStartState();
    /// Joins the finished engine thread and shows the summary.
    void FinishRun();

    DeviceHandle m_device;
    std::wstring m_devicePath;
    std::string m_deviceName;
    CListBox m_listRows;
    std::vector<HopRow> m_hops;
    std::optional<seq::Sequence> m_profile;
    std::string m_profileName;

    seq::StopRequest m_stopRequest;
    std::atomic<bool> m_deviceGone{false};
    std::atomic<bool> m_progressPosted{false};
    /// Counts the runs started; the engine's messages carry theirs, so that one posted by a run
    /// that was already waited for never ends the next.
    WPARAM m_generation = 0;
    std::string m_cause;

    mutable std::mutex m_mutex;  // guards what the engine's thread hands over
    std::uint64_t m_run = 0;
    std::size_t m_step = 0;
    std::size_t m_steps = 0;
    std::optional<unsigned> m_runs;
    seq::Summary m_soFar;
    std::deque<seq::WriteRecord> m_records;  // the latest kKeptRecords writes
    std::optional<seq::Summary> m_summary;
    std::string m_runError;

    std::thread m_thread;
};
