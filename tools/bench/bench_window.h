// The bench window of the demo: the virtual attenuators, the controls that plug them and set
// their faults, and a log of every report they received. It follows the bench through an
// observer, so it shows changes made from anywhere, the panel's writes included.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <map>

#include "hidlib/sim/bench.h"

class DevicePanel;
class QPlainTextEdit;
class QVBoxLayout;

class BenchWindow : public QWidget {
public:
    /// The title says that no hardware is involved. Lists the devices of the bench as it is now
    /// with the reports they have; log times count from `start`. The log is named "reportLog",
    /// the button that attaches another attenuator "addAttenuator", each device's panel
    /// "device-<id>". The log shows a report within a twentieth of a second of its write; the
    /// device's panel shows it at once.
    explicit BenchWindow(std::chrono::steady_clock::time_point start, QWidget* parent = nullptr);
    ~BenchWindow() override;
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

private:
    void OnBenchEvent(const hidsim::Event& event);
    DevicePanel& PanelFor(hidsim::DeviceId device);
    void Log(hidsim::DeviceId device, const hidsim::Report& report);
    void FlushLog();

    std::chrono::steady_clock::time_point m_start;
    QVBoxLayout* m_devices;
    QPlainTextEdit* m_log;
    QStringList m_pendingLines;
    QTimer m_logFlush;
    std::map<hidsim::DeviceId, DevicePanel*> m_panels;
    int m_observer;
};
