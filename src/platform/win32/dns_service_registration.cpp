// DNS-SD registration of Windows 10 1809 and later (dnsapi.dll). The
// functions are looked up at run time, so that the program still starts on an older Windows,
// which then advertises nothing. Each registration completes on a thread of the system's; the
// instances stay ours until their deregistration completes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windns.h needs the types of windows.h before it.
#include <windns.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

#include "platform/win32/dns_service_registration.h"

namespace platform {

namespace {

using ConstructInstance = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS,
                                                         WORD, WORD, WORD, DWORD, PCWSTR*, PCWSTR*);
using FreeInstance = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
using Register = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);

// DNS_REQUEST_PENDING: the call was taken and completes through the callback.
constexpr DWORD kPending = 9506;

// UTF-8 to UTF-16 in two calls: the first measures, the second fills. The explicit size leaves the
// terminator out of the count, so two bytes that encode "é" give a string of length 1. Empty text
// returns early because MultiByteToWideChar treats a source length of 0 as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// "a.b.c.d" as IP4_ADDRESS, in network byte order; false for anything else.
bool ParseIp4(const std::string& text, IP4_ADDRESS& address) {
    unsigned parts[4] = {};
    int part = 0;
    bool digit = false;
    for (const char c : text) {
        // The limit is tested before the multiplication, so a part never exceeds 2559 and cannot
        // overflow however many digits follow. "256" passes here (25 * 10 + 6) and is turned down
        // by the range check after the loop.
        if (c >= '0' && c <= '9' && parts[part] <= 255) {
            parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
            // Tells whether the current part has a digit yet, which rejects empty parts: "1..2.3"
            // fails at the second dot, "1.2.3." at the check after the loop.
            digit = true;
        } else if (c == '.' && digit && part < 3) {
            ++part;
            digit = false;
        } else {
            return false;
        }
    }
    if (part != 3 || !digit) {
        return false;
    }
    BYTE bytes[4];
    for (int i = 0; i < 4; ++i) {
        if (parts[i] > 255) {
            return false;
        }
        bytes[i] = static_cast<BYTE>(parts[i]);
    }
    // Copied bytewise in reading order, which is network order in memory whatever the machine's
    // own byte order.
    std::memcpy(&address, bytes, sizeof address);
    return true;
}

class WindowsRegistration;

// One registered instance, with what the system keeps pointers to.
struct Registration {
    // Lets the static callbacks, which get only this record as their context, reach the object.
    WindowsRegistration* owner = nullptr;
    PDNS_SERVICE_INSTANCE instance = nullptr;
    // The system works with this struct after the call has returned, so the record lives on the
    // heap at a fixed address until Finish. The same request serves first to register and then to
    // deregister.
    DNS_SERVICE_REGISTER_REQUEST request{};
    std::string what;
};

// Publish hands records to the system, Withdraw takes them back, and the callbacks finish the work
// on system threads. The mutex guards the count of outstanding calls, on which the destructor
// waits. The list of records is used without the lock, so calls to Publish and the destruction
// must not overlap.
class WindowsRegistration : public DnsServiceRegistration {
public:
    WindowsRegistration(HMODULE dnsapi, ConstructInstance construct, FreeInstance free,
                        Register registerService, Register deregisterService, std::wstring hostName,
                        std::optional<IP4_ADDRESS> ip4, std::function<void(const std::string&)> log)
        : m_dnsapi(dnsapi),
          m_construct(construct),
          m_free(free),
          m_register(registerService),
          m_deregister(deregisterService),
          m_hostName(std::move(hostName)),
          m_ip4(ip4),
          m_log(std::move(log)) {}

    ~WindowsRegistration() override {
        Withdraw();
        // The completions of the deregistrations refer to this object: wait for them, a while.
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, std::chrono::seconds(2), [this] { return m_outstanding == 0; });
        // A completion still to come runs code of dnsapi.dll, so the library is unloaded only once
        // the count is zero.
        if (m_outstanding == 0) {
            FreeLibrary(m_dnsapi);
        }
    }

    void Publish(const std::vector<DnsService>& services) override {
        Withdraw();
        for (const DnsService& advert : services) {
            auto registration = new Registration;
            registration->owner = this;
            registration->what = advert.type + " \"" + advert.name + "\"";
            // Name "Bench" with type "_lxi._tcp" gives "Bench._lxi._tcp.local".
            const std::wstring name = Wide(advert.name + "." + advert.type + ".local");
            std::vector<std::wstring> keys;
            std::vector<std::wstring> values;
            for (const std::string& pair : advert.txt) {
                // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Without one,
                // substr takes the whole string as the key and the value is empty.
                const std::size_t equals = pair.find('=');
                keys.push_back(Wide(pair.substr(0, equals)));
                values.push_back(equals == std::string::npos ? std::wstring()
                                                             : Wide(pair.substr(equals + 1)));
            }
            // Pointers are collected only after both vectors are complete: a push_back that
            // reallocates moves the strings, and short ones keep their characters inside the
            // object, so earlier pointers would dangle.
            std::vector<PCWSTR> keyPointers;
            std::vector<PCWSTR> valuePointers;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                keyPointers.push_back(keys[i].c_str());
                valuePointers.push_back(values[i].c_str());
            }
            // The 0 only fills the variable; without a chosen address the constructor function
            // gets a null pointer instead.
            IP4_ADDRESS ip4 = m_ip4.value_or(0);
            registration->instance = m_construct(
                name.c_str(), m_hostName.c_str(), m_ip4 ? &ip4 : nullptr, nullptr, advert.port, 0,
                0, static_cast<DWORD>(keys.size()), keyPointers.data(), valuePointers.data());
            if (registration->instance == nullptr) {
                Log("mDNS advert " + registration->what + " failed: no instance");
                delete registration;
                continue;
            }
            registration->request.Version = DNS_QUERY_REQUEST_VERSION1;
            registration->request.InterfaceIndex = 0;
            registration->request.pServiceInstance = registration->instance;
            registration->request.pRegisterCompletionCallback = &WindowsRegistration::OnRegistered;
            registration->request.pQueryContext = registration;
            {
                // Counted before the call, since the completion may run on another thread before
                // m_register returns and would otherwise lower a count not yet raised.
                const std::lock_guard lock(m_mutex);
                ++m_outstanding;
            }
            const DWORD status = m_register(&registration->request, nullptr);
            if (status != kPending) {
                Log("mDNS advert " + registration->what + " failed: status " +
                    std::to_string(status));
                // No completion follows a call that was not taken, so the record is finished here.
                // It is deleted by that and must not reach m_registered.
                Finish(registration);
                continue;
            }
            m_registered.push_back(registration);
        }
    }

private:
    // Ends the registering call but not the record, which stays in m_registered for Withdraw even
    // when the status is an error. The instance passed in is released separately from the record's
    // own, which the deregistration still needs.
    static VOID WINAPI OnRegistered(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
        auto* registration = static_cast<Registration*>(context);
        if (instance != nullptr) {
            registration->owner->m_free(instance);
        }
        WindowsRegistration* owner = registration->owner;
        if (status != ERROR_SUCCESS) {
            owner->Log("mDNS advert " + registration->what + " failed: status " +
                       std::to_string(status));
        }
        // Lowered last, after the log line: once the count reaches zero the destructor may go on,
        // and the owner must not be used after that.
        const std::lock_guard lock(owner->m_mutex);
        --owner->m_outstanding;
        owner->m_done.notify_all();
    }

    // The status is ignored, because the record is given up whatever the outcome.
    static VOID WINAPI OnDeregistered(DWORD, PVOID context, PDNS_SERVICE_INSTANCE instance) {
        auto* registration = static_cast<Registration*>(context);
        if (instance != nullptr) {
            registration->owner->m_free(instance);
        }
        registration->owner->Finish(registration);
    }

    // Starts the deregistrations without waiting for them, so Publish can go on to register new
    // records while old ones are still completing.
    void Withdraw() {
        for (Registration* registration : m_registered) {
            registration->request.pRegisterCompletionCallback =
                &WindowsRegistration::OnDeregistered;
            {
                const std::lock_guard lock(m_mutex);
                ++m_outstanding;
            }
            // Anything but pending means OnDeregistered will not run, so its work is done here.
            if (m_deregister(&registration->request, nullptr) != kPending) {
                Finish(registration);
            }
        }
        // The pointers may already be deleted by now, so the list is emptied without touching
        // them.
        m_registered.clear();
    }

    // The registration is no longer the system's: its instance and record go.
    void Finish(Registration* registration) {
        // The caller must have raised m_outstanding for this record. The instance is freed before
        // the count drops, as the destructor may unload the library that m_free lives in as soon
        // as it sees zero.
        m_free(registration->instance);
        delete registration;
        const std::lock_guard lock(m_mutex);
        --m_outstanding;
        // Notified with the lock held, so the waiting destructor cannot see zero and destroy the
        // condition variable before this call is made.
        m_done.notify_all();
    }

    // Also runs on the system's completion threads, so the function given as log must cope with
    // calls from there.
    void Log(const std::string& line) const {
        if (m_log) {
            m_log(line);
        }
    }

    HMODULE m_dnsapi;
    ConstructInstance m_construct;
    FreeInstance m_free;
    Register m_register;
    Register m_deregister;
    std::wstring m_hostName;
    std::optional<IP4_ADDRESS> m_ip4;
    std::function<void(const std::string&)> m_log;
    std::vector<Registration*> m_registered;
    std::mutex m_mutex;
    std::condition_variable m_done;
    // Register and deregister calls whose completion is still due; guarded by m_mutex.
    int m_outstanding = 0;
};

}  // namespace

std::unique_ptr<DnsServiceRegistration> StartDnsServiceRegistration(
    const std::string& ipv4, std::string& why, std::function<void(const std::string&)> log) {
    // Stays empty when no address was given, which later leaves the address out of the instance.
    std::optional<IP4_ADDRESS> ip4;
    if (!ipv4.empty()) {
        IP4_ADDRESS address = 0;
        if (!ParseIp4(ipv4, address)) {
            why = "the system's DNS-SD registration is used here for IPv4 addresses only";
            return nullptr;
        }
        ip4 = address;
    }
    // From here on, each failure path has to free the library; on success the new object takes
    // over that duty.
    HMODULE dnsapi = LoadLibraryW(L"dnsapi.dll");
    if (dnsapi == nullptr) {
        why = "this Windows has no dnsapi.dll";
        return nullptr;
    }
    const auto construct = reinterpret_cast<ConstructInstance>(
        reinterpret_cast<void*>(GetProcAddress(dnsapi, "DnsServiceConstructInstance")));
    const auto free = reinterpret_cast<FreeInstance>(
        reinterpret_cast<void*>(GetProcAddress(dnsapi, "DnsServiceFreeInstance")));
    const auto registerService = reinterpret_cast<Register>(
        reinterpret_cast<void*>(GetProcAddress(dnsapi, "DnsServiceRegister")));
    // Shares the type Register because both functions take the same parameters.
    const auto deregisterService = reinterpret_cast<Register>(
        reinterpret_cast<void*>(GetProcAddress(dnsapi, "DnsServiceDeRegister")));
    if (construct == nullptr || free == nullptr || registerService == nullptr ||
        deregisterService == nullptr) {
        FreeLibrary(dnsapi);
        why = "this Windows has no DNS-SD registration (Windows 10 1809 and later have one)";
        return nullptr;
    }
    wchar_t name[256] = {};
    // Given in characters, not bytes, and including room for the terminator.
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) {
        FreeLibrary(dnsapi);
        why = "the host name is unknown";
        return nullptr;
    }
    // A host called "bench" is advertised as "bench.local". Nothing is registered until Publish is
    // called.
    return std::make_unique<WindowsRegistration>(dnsapi, construct, free, registerService,
                                                 deregisterService, std::wstring(name) + L".local",
                                                 ip4, std::move(log));
}

}  // namespace platform
