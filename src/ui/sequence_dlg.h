// CSequenceDlg: the Sequence window, a modeless dialog beside the panel that runs a timed ramp
// on the panel's connected attenuator. The engine runs on a thread of its own and the
// attenuator's writer thread does the timing; what they report comes to the window as posted
// messages, so that the panel's thread never waits for a write while a run goes on.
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
#include "sequence/clock.h"
#include "sequence/engine.h"
#include "sequence/sequence.h"

/// Posted by the engine's thread: new progress is waiting (wParam: the run's generation).
inline constexpr UINT WM_SEQUENCE_PROGRESS = WM_APP + 1;
/// Posted by the engine's thread once the run is over and its summary is waiting (wParam: the
/// run's generation).
inline constexpr UINT WM_SEQUENCE_DONE = WM_APP + 2;

class CSequenceDlg : public CDialog {
public:
    /// Runs act on `device`, the panel's open attenuator, named `deviceName` in what the window
    /// says; the window writes to it only while a run goes on.
    CSequenceDlg(DeviceHandle device, std::string deviceName, CWnd* parent = nullptr);
    ~CSequenceDlg() override;

    // The settings, as the controls hold them after a save exchange.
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
    void OnDestroy();
    LRESULT OnProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnDone(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    /// The end level as typed: empty for none; false (with `why`) when it is no level.
    bool ReadAtEnd(std::optional<int>* level, std::string* why) const;
    std::optional<seq::Repetition> ReadRepetition(std::string* why) const;
    void ShowRunning(bool running);
    void UpdateStartState();
    /// Joins the finished engine thread and shows the summary.
    void FinishRun();

    DeviceHandle m_device;
    std::string m_deviceName;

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
