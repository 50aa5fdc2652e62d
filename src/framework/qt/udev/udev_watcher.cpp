/*
 * Connects a udev monitor to the Qt event loop. Both Create overloads require an application, open
 * a monitor and leave the rest to Watch, which gives null when the monitor could not be opened.
 * From then on a socket notifier calls the monitor's Drain with the sink whenever the descriptor
 * becomes readable.
 */
#include "framework/qt/udev/udev_watcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

std::unique_ptr<UdevWatcher> UdevWatcher::Create(Sink sink, QObject* parent) {
    if (QCoreApplication::instance() == nullptr) {
        return nullptr;
    }
    return Watch(platform::UdevMonitor::OpenSystem(), std::move(sink), parent);
}

std::unique_ptr<UdevWatcher> UdevWatcher::Create(Sink sink, platform::UdevEventSource source,
                                                 QObject* parent) {
    if (QCoreApplication::instance() == nullptr) {
        return nullptr;
    }
    return Watch(platform::UdevMonitor::Open(source), std::move(sink), parent);
}

std::unique_ptr<UdevWatcher> UdevWatcher::Watch(std::unique_ptr<platform::UdevMonitor> monitor,
                                                Sink sink, QObject* parent) {
    if (!monitor) {
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. With a parent there are two
    // possible owners: release the pointer if the parent is to delete the watcher.
    return std::unique_ptr<UdevWatcher>(
        new UdevWatcher(std::move(monitor), std::move(sink), parent));
}

// Members are initialised in declaration order, so monitor_ is already set when the notifier asks
// it for the descriptor.
UdevWatcher::UdevWatcher(std::unique_ptr<platform::UdevMonitor> monitor, Sink sink, QObject* parent)
    : QObject(parent),
      monitor_(std::move(monitor)),
      sink_(std::move(sink)),
      notifier_(std::make_unique<QSocketNotifier>(monitor_->Descriptor(), QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { monitor_->Drain(sink_); });
}

UdevWatcher::~UdevWatcher() {
    // The notifier watches the monitor's socket, which destroying the monitor closes.
    notifier_.reset();
}
