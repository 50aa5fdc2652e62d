/*
 * Builds the controls for one simulated device and keeps them in step with the bench. A user's
 * action goes to the bench through hidsim calls and does not update the panel by itself; the new
 * state comes back through Show, called by the owner. Show must therefore change the controls
 * without setting off the handlers that write to the bench, or each update would be echoed as a
 * new setting. The fault table ties each check box to its field in hidsim::Faults, so building,
 * showing and setting faults share one list.
 */
#include "bench/device_panel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "bench/state_text.h"

namespace {

// One fault check box: its object name, its visible label, and the member of Faults it reads and
// writes.
struct FaultBox {
    const char* name;
    const char* label;
    bool hidsim::Faults::*fault;
};

// The order here is the order of m_faults, which has room for exactly four; both loops run to this
// table's size, so the two counts must change together.
constexpr std::array<FaultBox, 4> kFaultBoxes{{
    {"unreadablePath", "path unreadable", &hidsim::Faults::unreadablePath},
    {"failOpen", "open fails", &hidsim::Faults::failOpen},
    {"failClose", "close fails", &hidsim::Faults::failClose},
    {"failWrite", "write fails", &hidsim::Faults::failWrite},
}};

// Longer than any report of the attenuator protocol, short enough for a spin box to reach.
constexpr int kMaxReportLength = 1024;

QLabel* ValueLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

DevicePanel::DevicePanel(hidsim::DeviceId device, QWidget* parent)
    : QGroupBox(parent),
      m_device(device),
      m_status(new QLabel(this)),
      m_plug(new QPushButton(this)),
      m_reportLength(new QSpinBox(this)),
      m_faults{},
      m_level(ValueLabel("level", this)),
      m_stepPattern(ValueLabel("stepPattern", this)),
      m_switching(ValueLabel("switching", this)) {
    setObjectName(QStringLiteral("device-%1").arg(device));
    m_status->setObjectName("status");
    QFont bold = m_status->font();
    bold.setBold(true);
    m_status->setFont(bold);
    // Wide enough for either word, so that plugging does not shift the row.
    m_status->setMinimumWidth(std::max(m_status->fontMetrics().horizontalAdvance("plugged in"),
                                       m_status->fontMetrics().horizontalAdvance("unplugged")) +
                              8);
    m_plug->setObjectName("plug");
    m_plug->setMinimumWidth(m_plug->fontMetrics().horizontalAdvance("Plug in") + 24);
    m_reportLength->setObjectName("reportLength");
    // Set before the first Show, since a spin box starts with a maximum of 99 and would cut a
    // larger length down to it. The upper limit also keeps the value within the 16 bits it is cast
    // to below.
    m_reportLength->setRange(0, kMaxReportLength);
    m_reportLength->setSuffix(" bytes");
    // Every intermediate value typed would reach the bench as a setting of its own.
    m_reportLength->setKeyboardTracking(false);

    auto* plugRow = new QHBoxLayout;
    plugRow->addWidget(m_status);
    plugRow->addWidget(m_plug);
    plugRow->addSpacing(16);
    plugRow->addWidget(new QLabel("Output report length:", this));
    plugRow->addWidget(m_reportLength);
    plugRow->addStretch();

    auto* faultRow = new QHBoxLayout;
    faultRow->addWidget(new QLabel("Faults:", this));
    for (std::size_t i = 0; i < kFaultBoxes.size(); ++i) {
        const FaultBox& box = kFaultBoxes[i];
        m_faults[i] = new QCheckBox(box.label, this);
        m_faults[i]->setObjectName(box.name);
        // The signal is clicked and not toggled because setChecked in Show also raises toggled;
        // clicked comes from the user alone, so showing a state sets no fault. The member pointer
        // is copied into the lambda, giving each box its own fault.
        connect(m_faults[i], &QCheckBox::clicked, this,
                [this, fault = box.fault](bool on) { SetFault(fault, on); });
        faultRow->addWidget(m_faults[i]);
    }
    faultRow->addStretch();

    auto* receivedRow = new QHBoxLayout;
    receivedRow->addWidget(new QLabel("Level:", this));
    receivedRow->addWidget(m_level);
    receivedRow->addSpacing(16);
    receivedRow->addWidget(new QLabel("Step pattern:", this));
    receivedRow->addWidget(m_stepPattern);
    receivedRow->addSpacing(16);
    receivedRow->addWidget(new QLabel("Switching:", this));
    receivedRow->addWidget(m_switching);
    receivedRow->addStretch();

    auto* rows = new QVBoxLayout(this);
    rows->addLayout(plugRow);
    rows->addLayout(faultRow);
    rows->addLayout(receivedRow);

    connect(m_plug, &QPushButton::clicked, this, [this] {
        // Asks the bench rather than the button's text, so the click acts on the device's present
        // state even if something else has plugged or unplugged it.
        if (hidsim::State(m_device).value().attached) {
            hidsim::Detach(m_device);
        } else {
            hidsim::Reattach(m_device);
        }
    });
    connect(m_reportLength, &QSpinBox::valueChanged, this, [this](int length) {
        hidsim::SetOutputReportLength(m_device, static_cast<std::uint16_t>(length));
    });
}

void DevicePanel::Show(const hidsim::DeviceState& state) {
    setTitle(QString::fromStdString(state.properties.path));
    m_status->setText(state.attached ? "plugged in" : "unplugged");
    // Setting a style sheet restyles the label from scratch; the panel is shown after every
    // report the device receives, and the colour changes only with the plug.
    if (m_shownAttached != state.attached) {
        // m_shownAttached starts empty, and an empty optional differs from both true and false, so
        // the first Show sets a colour whichever state it gets.
        m_status->setStyleSheet(state.attached ? "color: #1a7f37;" : "color: #b42318;");
        m_shownAttached = state.attached;
    }
    m_plug->setText(state.attached ? "Unplug" : "Plug in");
    // A spin box given its own value still rewrites its field and repaints it, and the group
    // box behind it with it.
    if (m_reportLength->value() != state.properties.outputReportLength) {
        // setValue would otherwise raise valueChanged and send the length back to the bench, from
        // inside the very update that reported it. The blocker ends with this block, so the user's
        // later edits get through. A length above 1024 is shown as 1024 while the bench keeps its
        // own.
        const QSignalBlocker quiet(m_reportLength);
        m_reportLength->setValue(state.properties.outputReportLength);
    }
    for (std::size_t i = 0; i < kFaultBoxes.size(); ++i) {
        m_faults[i]->setChecked(state.faults.*kFaultBoxes[i].fault);
    }
    m_level->setText(QString::fromStdString(LevelText(state)));
    m_stepPattern->setText(QString::fromStdString(StepPatternText(state)));
    m_switching->setText(QString::fromStdString(SwitchingText(state)));
}

// SetFaults takes the whole set, so the current faults are read from the bench first and one field
// is changed. Passing a fresh Faults would reset the other three.
void DevicePanel::SetFault(bool hidsim::Faults::*fault, bool on) {
    hidsim::Faults faults = hidsim::State(m_device).value().faults;
    faults.*fault = on;
    hidsim::SetFaults(m_device, faults);
}
