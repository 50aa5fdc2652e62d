// The simulated bench tells its observers synchronously, inside the call that unplugs a
// device, which runs on the server's loop like everything else on the bench.
#include "framework/text.h"
#include "hidlib/sim/bench.h"
#include "scpi/device_events.h"

namespace scpi {

namespace {

class BenchEvents : public DeviceEvents {
public:
    explicit BenchEvents(RemovalSink sink)
        : m_observer(hidsim::AddObserver([sink = std::move(sink)](const hidsim::Event& event) {
              if (event.kind != hidsim::EventKind::Detached) {
                  return;
              }
              if (const auto state = hidsim::State(event.device)) {
                  sink(MultiByteToWide(state->properties.path.c_str()));
              }
          })) {}
    ~BenchEvents() override { hidsim::RemoveObserver(m_observer); }

private:
    int m_observer;
};

}  // namespace

std::unique_ptr<DeviceEvents> StartDeviceEvents(asio::io_context&, RemovalSink sink) {
    return std::make_unique<BenchEvents>(std::move(sink));
}

}  // namespace scpi
