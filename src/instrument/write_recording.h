// What the server does with its writes beyond the device: every write becomes an event, every
// successful one goes into the state record, and with restore on a device that appears gets its
// recorded state back.
#pragma once

// Plain types only: the server's files, built with Asio, include this through
// device_instrument.h.

namespace events {
class EventSink;
}
namespace state {
class StateStore;
}

namespace scpi {

class DevicePool;

struct WriteRecording {
    events::EventSink* events = nullptr;  ///< null: no events
    state::StateStore* state = nullptr;   ///< null: nothing recorded or restored
    bool restoreOnPlug = false;
};

/// Hooks `recording` into `pool`; both must outlive the pool's writes.
void ConnectRecording(DevicePool& pool, const WriteRecording& recording);

}  // namespace scpi
