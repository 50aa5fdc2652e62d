#include <gtest/gtest.h>

#include <QCoreApplication>

#include "framework/qt/udev/udev_watcher.h"

// Without an application there is no event loop to deliver from; the watcher must refuse
// rather than leave a socket notifier that never fires.
TEST(UdevWatcherWithoutApplication, IsNotCreated) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(UdevWatcher::Create([](UINT, const std::wstring&) {}), nullptr);
}
