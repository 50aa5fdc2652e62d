// One virtual attenuator on the bench window: its plug, its settings and faults, and what it
// last received. The controls act on the bench; the panel shows the bench's answer only when
// Show is called with the state that followed.
#pragma once

#include <QGroupBox>
#include <array>
#include <optional>

#include "hidlib/sim/bench.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class DevicePanel : public QGroupBox {
public:
    /// Object name "device-<id>"; its controls are named for tests and tools to find them:
    /// "status", "plug", "reportLength", "unreadablePath", "failOpen", "failClose",
    /// "failWrite", "level", "stepPattern", "switching".
    explicit DevicePanel(hidsim::DeviceId device, QWidget* parent = nullptr);

    /// Shows `state` without acting on the bench.
    void Show(const hidsim::DeviceState& state);

private:
    void SetFault(bool hidsim::Faults::*fault, bool on);

    hidsim::DeviceId m_device;
    QLabel* m_status;
    QPushButton* m_plug;
    QSpinBox* m_reportLength;
    std::array<QCheckBox*, 4> m_faults;
    QLabel* m_level;
    QLabel* m_stepPattern;
    QLabel* m_switching;
    std::optional<bool> m_shownAttached;
};
