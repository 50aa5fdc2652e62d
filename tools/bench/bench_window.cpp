/*
 * Shows the simulated bench in a Qt window: one DevicePanel per device above a log of reports. The
 * constructor first replays the reports the bench already holds, then registers an observer that
 * feeds every later event through OnBenchEvent. Panels are updated within the event, while log
 * lines wait in m_pendingLines until the single-shot timer calls FlushLog. The layouts and child
 * widgets belong to Qt's parent tree; m_panels only finds a device's panel again.
 */
#include "bench/bench_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "bench/device_panel.h"
#include "bench/log_line.h"

namespace {

// Enough for a long session; older lines go first so that a busy bench does not grow forever.
constexpr int kLogLines = 5000;

// Reports reach the log in batches, at most this long after their write: appending and
// repainting the log for every report would cost each command several times what the panel's
// own repaint does, inside the write.
constexpr int kLogFlushMs = 50;

}  // namespace

BenchWindow::BenchWindow(std::chrono::steady_clock::time_point start, QWidget* parent)
    : QWidget(parent), m_start(start), m_devices(new QVBoxLayout), m_log(new QPlainTextEdit(this)) {
    setWindowTitle(
        QString::fromUtf8("Dravix Simulated Bench \u2014 virtual attenuators, no hardware"));

    auto* banner = new QLabel(
        "Simulated bench: these attenuators exist only in this program. No hardware is attached "
        "or driven.",
        this);
    banner->setWordWrap(true);
    banner->setStyleSheet(
        "background: #fff4ce; color: #5c4400; border: 1px solid #e0c060; padding: 6px;");

    auto* add = new QPushButton("Add attenuator", this);
    add->setObjectName("addAttenuator");
    connect(add, &QPushButton::clicked, this, [] { hidsim::AttachAttenuator(); });
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();

    // Created without a parent because setWidget below hands it to the scroll area. The stretch
    // after m_devices keeps a few panels at the top instead of spreading them over the height.
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addLayout(m_devices);
    listLayout->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);

    m_log->setObjectName("reportLog");
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setMaximumBlockCount(kLogLines);
    m_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(banner);
    layout->addLayout(addRow);
    layout->addWidget(scroll, 3);
    layout->addWidget(new QLabel("Reports received (time since start, bytes in hex):", this));
    layout->addWidget(m_log, 2);

    std::vector<std::pair<hidsim::DeviceId, hidsim::Report>> reports;
    for (const hidsim::DeviceId device : hidsim::Devices()) {
        PanelFor(device).Show(hidsim::State(device).value());
        for (hidsim::Report& report : hidsim::Reports(device)) {
            reports.emplace_back(device, std::move(report));
        }
    }
    // The reports were gathered device by device and are merged here by time: A at 10 and 30 ms
    // with B at 20 ms gives A, B, A. Being stable, the sort keeps each device's own order where
    // times are equal.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const auto& a, const auto& b) { return a.second.time < b.second.time; });
    for (const auto& [device, report] : reports) {
        Log(device, report);
    }
    FlushLog();
    m_logFlush.setSingleShot(true);
    m_logFlush.setInterval(kLogFlushMs);
    connect(&m_logFlush, &QTimer::timeout, this, [this] { FlushLog(); });

    m_observer = hidsim::AddObserver([this](const hidsim::Event& event) { OnBenchEvent(event); });
}

BenchWindow::~BenchWindow() {
    // The observer captures `this`, so it must be gone before the members and panels it uses are
    // destroyed.
    hidsim::RemoveObserver(m_observer);
}

void BenchWindow::OnBenchEvent(const hidsim::Event& event) {
    // Done for every kind of event; a device attached from elsewhere gets its panel here, on its
    // first event.
    PanelFor(event.device).Show(hidsim::State(event.device).value());
    if (event.kind == hidsim::EventKind::ReportReceived && event.report) {
        Log(event.device, *event.report);
    }
}

DevicePanel& BenchWindow::PanelFor(hidsim::DeviceId device) {
    // Entries are not removed, so an unplugged device keeps its panel and can be plugged in again
    // from it.
    auto [it, added] = m_panels.try_emplace(device, nullptr);
    if (added) {
        it->second = new DevicePanel(device, this);
        m_devices->addWidget(it->second);
    }
    return *it->second;
}

void BenchWindow::Log(hidsim::DeviceId device, const hidsim::Report& report) {
    const std::string path = hidsim::State(device).value().properties.path;
    m_pendingLines.append(QString::fromStdString(BenchLogLine(m_start, path, report)));
    // Lines the log would drop at once are not worth keeping until the flush.
    if (m_pendingLines.size() > kLogLines) {
        m_pendingLines.removeFirst();
    }
    // A running timer is not restarted, so the delay counts from the first line of a batch: lines
    // at 0, 20 and 45 ms appear together at 50 ms. Restarting it would let a steady stream hold
    // the log back.
    if (!m_logFlush.isActive()) {
        m_logFlush.start();
    }
}

void BenchWindow::FlushLog() {
    // Appending an empty string would still add a blank line to the log.
    if (m_pendingLines.isEmpty()) {
        return;
    }
    m_log->appendPlainText(m_pendingLines.join(QLatin1Char('\n')));
    m_pendingLines.clear();
}
