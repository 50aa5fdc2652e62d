/*
 * Lets each held completion run at most once: the wrapper from Hold and Abandon compete to take it
 * out of a shared map under the mutex, and the loser finds nothing. After Abandon, Hold answers
 * new completions as withdrawn at once.
 */
#include "instrument/loop_target.h"

namespace scpi {

namespace {

seq::WriteResult Withdrawn() {
    seq::WriteResult result;
    result.withdrawn = true;
    result.start = result.end = std::chrono::steady_clock::now();
    return result;
}

}  // namespace

std::optional<seq::Target::Done> RunShared::Hold(const std::shared_ptr<RunShared>& self,
                                                 seq::Target::Done done) {
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_abandoned) {
            // Ids start at 1, so 0 below means abandoned.
            id = ++m_next;
            m_held.emplace(id, std::move(done));
        }
    }
    if (id == 0) {
        done(Withdrawn());
        return std::nullopt;
    }
    // Capturing `self` keeps the map and mutex alive until the last wrapper goes.
    return [self, id](const seq::WriteResult& result) {
        seq::Target::Done ended;
        {
            const std::lock_guard lock(self->m_mutex);
            const auto found = self->m_held.find(id);
            if (found == self->m_held.end()) {
                return;
            }
            ended = std::move(found->second);
            self->m_held.erase(found);
        }
        ended(result);
    };
}

void RunShared::Abandon() {
    std::map<std::uint64_t, seq::Target::Done> held;
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        held.swap(m_held);
    }
    // Run outside the lock, so a completion may itself call Hold.
    for (auto& [id, done] : held) {
        done(Withdrawn());
    }
}

}  // namespace scpi
