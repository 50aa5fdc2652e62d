// The adverts through avahi-daemon, over D-Bus, from a threaded poll of Avahi's own: its thread
// runs the client's callbacks, and Publish takes the poll's lock to change the entry group.
#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "server/adverts/service_adverts.h"

namespace scpi::adverts {

namespace {

// Avahi's client, looked up when serve starts its adverts rather than linked: the library and
// what it brings (D-Bus above all) are then loaded by the server alone, never by the one-shot
// commands. The headers give each function's type, so a changed signature fails to compile.
struct AvahiLibrary {
    decltype(&::avahi_address_parse) address_parse = nullptr;
    decltype(&::avahi_alternative_service_name) alternative_service_name = nullptr;
    decltype(&::avahi_client_errno) client_errno = nullptr;
    decltype(&::avahi_client_free) client_free = nullptr;
    decltype(&::avahi_client_get_host_name) client_get_host_name = nullptr;
    decltype(&::avahi_client_new) client_new = nullptr;
    decltype(&::avahi_entry_group_add_address) entry_group_add_address = nullptr;
    decltype(&::avahi_entry_group_add_service_strlst) entry_group_add_service_strlst = nullptr;
    decltype(&::avahi_entry_group_commit) entry_group_commit = nullptr;
    decltype(&::avahi_entry_group_new) entry_group_new = nullptr;
    decltype(&::avahi_entry_group_reset) entry_group_reset = nullptr;
    decltype(&::avahi_free) free = nullptr;
    decltype(&::avahi_strerror) strerror = nullptr;
    decltype(&::avahi_string_list_add) string_list_add = nullptr;
    decltype(&::avahi_string_list_free) string_list_free = nullptr;
    decltype(&::avahi_threaded_poll_free) threaded_poll_free = nullptr;
    decltype(&::avahi_threaded_poll_get) threaded_poll_get = nullptr;
    decltype(&::avahi_threaded_poll_lock) threaded_poll_lock = nullptr;
    decltype(&::avahi_threaded_poll_new) threaded_poll_new = nullptr;
    decltype(&::avahi_threaded_poll_start) threaded_poll_start = nullptr;
    decltype(&::avahi_threaded_poll_stop) threaded_poll_stop = nullptr;
    decltype(&::avahi_threaded_poll_unlock) threaded_poll_unlock = nullptr;
};

constexpr char kAvahiClientLibrary[] = "libavahi-client.so.3";

const AvahiLibrary* g_avahi = nullptr;

template <typename Function>
bool Resolve(void* handle, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

// The library once per process, kept for its life (the poll's thread runs its code); null with
// `why` when it is missing or lacks a function.
const AvahiLibrary* LoadAvahi(std::string& why) {
    static AvahiLibrary library;
    static std::string problem = [] {
        // The client's dependencies (libavahi-common) come with it, and dlsym on its handle
        // searches them too.
        void* handle = dlopen(kAvahiClientLibrary, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            return std::string("Avahi's client library cannot be loaded (") +
                   (error != nullptr ? error : kAvahiClientLibrary) + ")";
        }
        const auto Load = [handle](auto& function, const char* name) {
            return Resolve(handle, function, name);
        };
        if (!(Load(library.address_parse, "avahi_address_parse") &&
              Load(library.alternative_service_name, "avahi_alternative_service_name") &&
              Load(library.client_errno, "avahi_client_errno") &&
              Load(library.client_free, "avahi_client_free") &&
              Load(library.client_get_host_name, "avahi_client_get_host_name") &&
              Load(library.client_new, "avahi_client_new") &&
              Load(library.entry_group_add_address, "avahi_entry_group_add_address") &&
              Load(library.entry_group_add_service_strlst,
                   "avahi_entry_group_add_service_strlst") &&
              Load(library.entry_group_commit, "avahi_entry_group_commit") &&
              Load(library.entry_group_new, "avahi_entry_group_new") &&
              Load(library.entry_group_reset, "avahi_entry_group_reset") &&
              Load(library.free, "avahi_free") && Load(library.strerror, "avahi_strerror") &&
              Load(library.string_list_add, "avahi_string_list_add") &&
              Load(library.string_list_free, "avahi_string_list_free") &&
              Load(library.threaded_poll_free, "avahi_threaded_poll_free") &&
              Load(library.threaded_poll_get, "avahi_threaded_poll_get") &&
              Load(library.threaded_poll_lock, "avahi_threaded_poll_lock") &&
              Load(library.threaded_poll_new, "avahi_threaded_poll_new") &&
              Load(library.threaded_poll_start, "avahi_threaded_poll_start") &&
              Load(library.threaded_poll_stop, "avahi_threaded_poll_stop") &&
              Load(library.threaded_poll_unlock, "avahi_threaded_poll_unlock") && true)) {
            return std::string(kAvahiClientLibrary) + " lacks a function the adverts need";
        }
        return std::string();
    }();
    if (!problem.empty()) {
        why = problem;
        return nullptr;
    }
    return &library;
}

// The index of the interface that has `address`; 0 when none has it.
unsigned InterfaceOf(const AdvertScope& scope) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    unsigned index = 0;
    for (const ifaddrs* entry = list; entry != nullptr && index == 0; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET && !scope.ipv6) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        } else if (entry->ifa_addr->sa_family == AF_INET6 && scope.ipv6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        if (scope.address == text) {
            index = if_nametoindex(entry->ifa_name);
        }
    }
    freeifaddrs(list);
    return index;
}

class AvahiAdverts : public ServiceAdverts {
public:
    /// `address`: the one address the doors listen on, empty when they listen on every one.
    AvahiAdverts(AvahiIfIndex interface, AvahiProtocol protocol, std::string address,
                 std::function<void(const std::string&)> log)
        : m_interface(interface),
          m_protocol(protocol),
          m_address(std::move(address)),
          m_log(std::move(log)) {}

    ~AvahiAdverts() override {
        if (m_poll != nullptr) {
            g_avahi->threaded_poll_stop(m_poll);
        }
        if (m_client != nullptr) {
            // Frees the entry group with it, which withdraws the adverts.
            g_avahi->client_free(m_client);
        }
        if (m_poll != nullptr) {
            g_avahi->threaded_poll_free(m_poll);
        }
    }

    // Nullopt when started; else what to tell the user.
    std::optional<std::string> Start() {
        m_poll = g_avahi->threaded_poll_new();
        if (m_poll == nullptr) {
            return "Avahi's poll could not be made";
        }
        int error = 0;
        m_client = NewClient(error);
        if (m_client == nullptr) {
            return std::string("avahi-daemon cannot be reached: ") + g_avahi->strerror(error);
        }
        if (g_avahi->threaded_poll_start(m_poll) < 0) {
            return "Avahi's poll thread could not be started";
        }
        return std::nullopt;
    }

    void Publish(const std::vector<ServiceAdvert>& adverts) override {
        g_avahi->threaded_poll_lock(m_poll);
        m_adverts = adverts;
        Register(m_client);
        g_avahi->threaded_poll_unlock(m_poll);
    }

private:
    // Made not to fail while avahi-daemon is away: a socket-activated server often starts before
    // it at boot, and every upgrade of Avahi restarts it. The client then waits (CONNECTING)
    // and runs once the daemon appears on the bus.
    AvahiClient* NewClient(int& error) {
        return g_avahi->client_new(g_avahi->threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL,
                                   &AvahiAdverts::OnClient, this, &error);
    }

    static void OnClient(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<AvahiAdverts*>(data);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                self->m_running = true;
                if (self->m_waiting) {
                    self->m_waiting = false;
                    self->Log("mDNS: avahi-daemon is running; adverts published");
                }
                self->Register(client);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host name is being settled again: the services follow once it runs.
                self->m_running = false;
                if (self->m_group != nullptr) {
                    g_avahi->entry_group_reset(self->m_group);
                }
                break;
            case AVAHI_CLIENT_FAILURE:
                self->m_running = false;
                if (g_avahi->client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                    self->Reconnect(client);
                    break;
                }
                self->Log(std::string("mDNS adverts stopped: ") +
                          g_avahi->strerror(g_avahi->client_errno(client)));
                break;
            case AVAHI_CLIENT_CONNECTING:
                self->m_running = false;
                self->Waiting();
                break;
        }
    }

    void Waiting() {
        if (!m_waiting) {
            m_waiting = true;
            Log("mDNS: waiting for avahi-daemon; the adverts follow once it runs");
        }
    }

    // The daemon went away (a restart, an upgrade): the client and its entry group are gone
    // with it, and a new client waits for the daemon's return, when Register publishes the
    // adverts again.
    void Reconnect(AvahiClient* gone) {
        m_waiting = true;  // said here: a wait that follows says nothing more
        Log("mDNS: avahi-daemon went away; the adverts return when it runs again");
        m_group = nullptr;  // freed with its client
        if (m_client == gone) {
            m_client = nullptr;
        }
        g_avahi->client_free(gone);
        int error = 0;
        m_client = NewClient(error);
        if (m_client == nullptr) {
            Log(std::string("mDNS adverts stopped: ") + g_avahi->strerror(error));
        }
    }

    static void OnGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<AvahiAdverts*>(data);
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Another host advertises the same instance name: take the next free one, as
            // DNS-SD asks ("name #2"), for every advert of the group.
            for (ServiceAdvert& advert : self->m_adverts) {
                char* other = g_avahi->alternative_service_name(advert.name.c_str());
                self->Log("mDNS: the name \"" + advert.name + "\" is taken; advertising \"" +
                          other + "\"");
                advert.name = other;
                g_avahi->free(other);
            }
            self->Register(self->m_client);
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->Log("mDNS adverts failed: " +
                      std::string(g_avahi->strerror(g_avahi->client_errno(self->m_client))));
        }
    }

    // With the poll's lock held, or on its thread.
    void Register(AvahiClient* client) {
        if (!m_running || client == nullptr) {
            return;
        }
        if (m_group == nullptr) {
            m_group = g_avahi->entry_group_new(client, &AvahiAdverts::OnGroup, this);
            if (m_group == nullptr) {
                Log("mDNS adverts failed: " +
                    std::string(g_avahi->strerror(g_avahi->client_errno(client))));
                return;
            }
        }
        g_avahi->entry_group_reset(m_group);
        if (m_adverts.empty()) {
            return;
        }
        // Doors on one address: the services name a host of their own whose only address
        // record is that one. The machine's own host name also resolves to its other addresses
        // (an IPv6 link-local one, say), where the doors do not listen.
        std::string host;
        if (!m_address.empty()) {
            AvahiAddress address;
            const char* own = g_avahi->client_get_host_name(client);
            if (own == nullptr ||
                g_avahi->address_parse(m_address.c_str(), m_protocol, &address) == nullptr) {
                Log("mDNS adverts failed: no host name or address to advertise");
                return;
            }
            // Named for the address too, so that servers on other addresses of this machine
            // name other hosts.
            std::string label = m_address;
            for (char& c : label) {
                if (c == '.' || c == ':' || c == '%') {
                    c = '-';
                }
            }
            host = std::string(own) + "-dravix-" + label + ".local";
            // The address's reverse record is the machine's own host name's already.
            const int error = g_avahi->entry_group_add_address(
                m_group, m_interface, m_protocol, AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &address);
            if (error < 0) {
                Log("mDNS address record " + host + " failed: " + g_avahi->strerror(error));
                return;
            }
        }
        for (const ServiceAdvert& advert : m_adverts) {
            AvahiStringList* txt = nullptr;
            for (auto it = advert.txt.rbegin(); it != advert.txt.rend(); ++it) {
                txt = g_avahi->string_list_add(txt, it->c_str());
            }
            const int error = g_avahi->entry_group_add_service_strlst(
                m_group, m_interface, m_protocol, static_cast<AvahiPublishFlags>(0),
                advert.name.c_str(), advert.type.c_str(), nullptr,
                host.empty() ? nullptr : host.c_str(), advert.port, txt);
            g_avahi->string_list_free(txt);
            if (error < 0) {
                Log("mDNS advert " + advert.type + " \"" + advert.name +
                    "\" failed: " + g_avahi->strerror(error));
            }
        }
        const int error = g_avahi->entry_group_commit(m_group);
        if (error < 0) {
            Log(std::string("mDNS adverts failed: ") + g_avahi->strerror(error));
        }
    }

    void Log(const std::string& line) const {
        if (m_log) {
            m_log(line);
        }
    }

    AvahiIfIndex m_interface;
    AvahiProtocol m_protocol;
    std::string m_address;
    std::function<void(const std::string&)> m_log;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    std::vector<ServiceAdvert> m_adverts;
    bool m_running = false;
    bool m_waiting = false;  // since the client last waited for the daemon, and said so
};

}  // namespace

std::unique_ptr<ServiceAdverts> StartServiceAdverts(const AdvertScope& scope, std::string& why,
                                                    std::function<void(const std::string&)> log) {
    g_avahi = LoadAvahi(why);
    if (g_avahi == nullptr) {
        return nullptr;
    }
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    if (!scope.any) {
        const unsigned index = InterfaceOf(scope);
        if (index == 0) {
            why = "no interface has the address " + scope.address;
            return nullptr;
        }
        interface = static_cast<AvahiIfIndex>(index);
        protocol = scope.ipv6 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
    }
    auto adverts = std::make_unique<AvahiAdverts>(
        interface, protocol, scope.any ? std::string() : scope.address, std::move(log));
    if (const auto problem = adverts->Start()) {
        why = *problem;
        return nullptr;
    }
    return adverts;
}

}  // namespace scpi::adverts
