// The server's device events on Windows: a removal that the system announces to the watch's
// window reaches the instrument on the server's loop, which closes the device and forgets what
// it wrote, as the udev monitor does on Linux.
#include <asio/io_context.hpp>
// Asio brings windows.h; dbt.h builds on it.
#include <dbt.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/interface_removal_watch.h"
#include "scpi/server_fixture.h"

namespace {

// The watch's window answers WM_DEVICECHANGE on its own thread: SendMessage returns once the
// removal is handed to the loop, before the loop has run it.
void AnnounceRemoval(const std::wstring& name) {
    const HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr,
                                        platform::InterfaceRemovalWatch::kWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<std::byte> bytes(kNameOffset + (name.size() + 1) * sizeof(wchar_t));
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    record->dbcc_size = static_cast<DWORD>(bytes.size());
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(record->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    DWORD_PTR result = 0;
    ASSERT_NE(::SendMessageTimeoutW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                                    reinterpret_cast<LPARAM>(record), SMTO_BLOCK, 10000, &result),
              0);
}

TEST_F(ServerTest, TheSystemsRemovalClosesTheDeviceOnTheLoop) {
    ASSERT_NE(m_events, nullptr) << "the watch did not start";
    StartServer();
    auto client = Connect();
    EXPECT_EQ(Ask(*client, "DEV:SEL \"sim://attenuator-2\";ATT 3;ATT?"), "3");
    EXPECT_EQ(m_instrument->OpenCount(), 1U);

    AnnounceRemoval(L"SIM://ATTENUATOR-2");  // as the panel compares paths
    EXPECT_EQ(m_instrument->OpenCount(), 1U) << "the removal ran off the server's loop";
    RunUntil([&] { return m_instrument->OpenCount() == 0; });
    // The device is still on the bench: the next command opens it afresh, and nothing is known
    // of its level until then.
    EXPECT_EQ(Ask(*client, "ATT?"), "9.91E37");
    EXPECT_EQ(Ask(*client, "ATT 4;ATT?"), "4");
    EXPECT_EQ(bench_probe::LastLevel(m_second), 4);
}

}  // namespace
