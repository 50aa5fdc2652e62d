// The simulated bench tells its observers synchronously, inside the call that plugs or unplugs
// a device, which runs on the server's loop like everything else on the bench.
#include "base/text.h"
#include "hidlib/sim/bench.h"
#include "server/device_events/device_events.h"

namespace scpi {

namespace {

class BenchEvents : public DeviceEvents {
public:
    explicit BenchEvents(DeviceChangeSink sink)
        : m_observer(hidsim::AddObserver([sink = std::move(sink)](const hidsim::Event& event) {
              if (event.kind == hidsim::EventKind::ReportReceived) {
                  return;
              }
              const auto state = hidsim::State(event.device);
              if (!state) {
                  return;
              }
              // Changed settings (an unreadable path, another report length) change what an
              // enumeration reads, as a device that arrived does.
              sink(event.kind == hidsim::EventKind::Detached ? DeviceChange::Removal
                                                             : DeviceChange::Arrival,
                   MultiByteToWide(state->properties.path.c_str()));
          })) {}
    ~BenchEvents() override { hidsim::RemoveObserver(m_observer); }

    bool AnnouncesArrivals() const override { return true; }

private:
    int m_observer;
};

}  // namespace

std::unique_ptr<DeviceEvents> StartDeviceEvents(asio::io_context&, DeviceChangeSink sink) {
    return std::make_unique<BenchEvents>(std::move(sink));
}

}  // namespace scpi
