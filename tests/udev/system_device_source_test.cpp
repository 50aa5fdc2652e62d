// The process's one udev watcher: how AfxStartSystemDeviceSource creates and ends it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "device/hid_device.h"
#include "framework/device_notify.h"
#include "framework/qt/udev/udev_watcher.h"

namespace {

qsizetype RunningWatchers() {
    return QCoreApplication::instance()->findChildren<UdevWatcher*>().size();
}

void RunAndQuit() {
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

TEST(AfxStartSystemDeviceSource, KeepsOneWatcherUntilTheApplicationQuits) {
    ASSERT_EQ(RunningWatchers(), 0);
    if (!AfxStartSystemDeviceSource(kHidInterfaceClassGuid)) {
        // A refusal has to leave nothing behind.
        EXPECT_EQ(RunningWatchers(), 0);
        GTEST_SKIP() << "libudev gives no monitor on this machine";
    }
    EXPECT_EQ(RunningWatchers(), 1);
    EXPECT_TRUE(AfxStartSystemDeviceSource(kHidInterfaceClassGuid));
    EXPECT_EQ(RunningWatchers(), 1) << "a second start made a second watcher";

    // Leaving the event loop ends the watcher while the loop's dispatcher still exists.
    RunAndQuit();
    EXPECT_EQ(RunningWatchers(), 0);

    // A program that runs its loop again starts the source again.
    EXPECT_TRUE(AfxStartSystemDeviceSource(kHidInterfaceClassGuid));
    EXPECT_EQ(RunningWatchers(), 1);
}

}  // namespace
