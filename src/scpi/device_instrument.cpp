/*
 * Joins the sessions to one shared device pool. NewSession hands out handlers that work on the
 * pool inside this object, so the instrument must outlive its sessions.
 */
#include "scpi/device_instrument.h"

#include "scpi/device_pool.h"
#include "scpi/session.h"

namespace scpi {

namespace {

class DeviceInstrument : public Instrument {
public:
    DeviceInstrument(DeviceChoice initial, std::string version)
        : m_initial(std::move(initial)), m_version(std::move(version)) {}

    std::unique_ptr<LineHandler> NewSession() override {
        return std::make_unique<Session>(m_pool, m_initial, m_version);
    }

    void OnDeviceRemoved(const std::wstring& name) override { m_pool.OnDeviceRemoved(name); }

    std::size_t OpenCount() const override { return m_pool.OpenCount(); }

private:
    DevicePool m_pool;
    // Passed to a new session as it stands; a session's later choice is not written back here.
    DeviceChoice m_initial;
    std::string m_version;
};

}  // namespace

std::unique_ptr<Instrument> MakeDeviceInstrument(DeviceChoice initial, std::string version) {
    return std::make_unique<DeviceInstrument>(std::move(initial), std::move(version));
}

}  // namespace scpi
