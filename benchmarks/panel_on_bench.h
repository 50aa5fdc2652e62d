// The control panel shown offscreen on a fresh simulated bench, as the benchmarks use it.
#pragma once

#include <memory>
#include <string>

#include "framework/message_box.h"
#include "framework/win_app.h"
#include "hidlib/sim/bench.h"
#include "ui/hid_zovant_dlg.h"

class QWidget;

class PanelOnBench {
public:
    /// A fresh bench with `attenuators` attached and the panel shown and active over it.
    /// Message boxes are counted instead of shown, so a failing command cannot block a run.
    explicit PanelOnBench(int attenuators);
    ~PanelOnBench();
    PanelOnBench(const PanelOnBench&) = delete;
    PanelOnBench& operator=(const PanelOnBench&) = delete;

    /// Connects to the selected attenuator with the Connect button's notification; false when
    /// the panel did not open it.
    bool Connect();
    /// Sends a control's clicked notification through the window procedure.
    void Notify(int id);
    /// The control's Qt widget.
    QWidget* Widget(int id) const;
    /// Writes recorded on the first attenuator, failed ones included.
    std::size_t Writes() const;

    /// False when the panel could not be created or shown and activated.
    bool ready() const { return m_ready; }
    CHID_ZovantDlg& panel() { return *m_panel; }
    int messageBoxes() const { return m_boxes; }

private:
    CWinApp m_app;
    int m_boxes = 0;
    bool m_ready = false;
    MessageBoxHandlerScope m_scope;
    hidsim::DeviceId m_first = hidsim::kNoDevice;
    std::unique_ptr<CHID_ZovantDlg> m_panel;
};

/// Lets Qt deliver what is pending, posted events and repaints included, as the event loop does
/// between two of the operator's inputs.
void DeliverPending();
