// Watches udev for hidraw nodes coming and going, from the GUI thread's event loop.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "framework/win_types.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

class UdevWatcher : public QObject {
    Q_OBJECT

public:
    /// Receives each hidraw arrival or removal, on the thread that created the watcher.
    using Sink = std::function<void(UINT event, const std::wstring& name)>;

    /// Starts watching. Null when libudev cannot give a monitor (no netlink socket, no memory).
    /// Needs a QCoreApplication, whose event loop delivers the events.
    static std::unique_ptr<UdevWatcher> Create(Sink sink, QObject* parent = nullptr);

    ~UdevWatcher() override;

private:
    UdevWatcher(udev* context, udev_monitor* monitor, Sink sink, QObject* parent);

    void Drain();

    udev* context_;
    udev_monitor* monitor_;
    Sink sink_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
