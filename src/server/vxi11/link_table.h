// The VXI-11 server's links: each one a session of the instrument with its turns over what its
// core channel has written, and the answers not yet read, kept under an id a client cannot guess,
// and the device locks the links hold, one per attenuator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "instrument/instrument.h"
#include "server/turn_loop.h"

namespace vxi11 {

class CoreChannel;

struct Link {
    std::int32_t id = 0;
    /// The core channel that made the link: the only one it answers.
    CoreChannel* owner = nullptr;
    std::unique_ptr<scpi::LineHandler> session;
    /// The attenuator's path when the link was made; empty when its choice found none then.
    std::string key;
    /// The session's turns over what the link's writes brought (LF or END ends a line, as on the
    /// raw socket); their output is what the session answered and the client has not read.
    std::unique_ptr<scpi::TurnLoop> turns;

    /// Work is under way that will answer: lines to take, or the session's line still running.
    bool Due() const { return turns->Due(); }
};

class LinkTable {
public:
    Link* Find(std::int32_t lid) const;
    /// A new link of `owner` under a fresh id.
    Link& Add(CoreChannel& owner, std::unique_ptr<scpi::LineHandler> session, std::string key);
    /// Takes the link out, with the lock it held; null when there is none.
    std::unique_ptr<Link> Remove(std::int32_t lid);
    std::size_t Size() const { return m_links.size(); }

    /// The link holds its attenuator's lock from now on.
    void Lock(const Link& link);
    /// Lets go of the link's lock; false when it held none.
    bool Unlock(const Link& link);
    /// Another link holds the lock of this link's attenuator.
    bool LockedByOther(const Link& link) const;

private:
    std::map<std::int32_t, std::unique_ptr<Link>> m_links;
    /// Which link holds the lock of each attenuator (by its path).
    std::map<std::string, std::int32_t> m_locks;
    /// Where link ids come from: std::random_device, which libstdc++ takes from the processor's
    /// generator or the system's (the kernel's on Linux, rand_s on Windows).
    std::random_device m_ids;
};

}  // namespace vxi11
