#include "server/vxi11/link_table.h"

namespace vxi11 {

Link* LinkTable::Find(std::int32_t lid) const {
    const auto found = m_links.find(lid);
    return found == m_links.end() ? nullptr : found->second.get();
}

Link& LinkTable::Add(CoreChannel& owner, std::unique_ptr<scpi::LineHandler> session,
                     std::string key) {
    auto link = std::make_unique<Link>();
    // Ids are drawn at random, so that no client can name another's link by counting on from its
    // own; never 0, which clients take for no link, and none a live link has. Each is drawn from
    // the system's source itself: an engine seeded from it once would give its state away to a
    // client that made enough links of its own.
    std::int32_t lid = 0;
    while (lid == 0 || m_links.count(lid) != 0) {
        lid = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_ids()));
    }
    link->id = lid;
    link->owner = &owner;
    link->session = std::move(session);
    link->key = std::move(key);
    Link& added = *link;
    m_links.emplace(lid, std::move(link));
    return added;
}

std::unique_ptr<Link> LinkTable::Remove(std::int32_t lid) {
    const auto found = m_links.find(lid);
    if (found == m_links.end()) {
        return nullptr;
    }
    std::unique_ptr<Link> link = std::move(found->second);
    m_links.erase(found);
    const auto held = m_locks.find(link->key);
    if (held != m_locks.end() && held->second == lid) {
        m_locks.erase(held);
    }
    return link;
}

void LinkTable::Lock(const Link& link) {
    m_locks[link.key] = link.id;
}

bool LinkTable::Unlock(const Link& link) {
    const auto held = m_locks.find(link.key);
    if (held == m_locks.end() || held->second != link.id) {
        return false;
    }
    m_locks.erase(held);
    return true;
}

bool LinkTable::LockedByOther(const Link& link) const {
    const auto held = m_locks.find(link.key);
    return held != m_locks.end() && held->second != link.id;
}

}  // namespace vxi11
