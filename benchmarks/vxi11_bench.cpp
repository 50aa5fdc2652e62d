// `*OPC?` over VXI-11 against the same query over the raw socket, on one server as `serve` runs
// both doors: one Asio loop on a thread of its own over the simulated bench, both doors on
// loopback. The VXI-11 client is this file's own, from the RPC and VXI-11 record formats
// (src/rpc's record marking, XDR and call header): create_link once, then for each query a
// device_write of "*OPC?\n" with END and a device_read of the answer, two calls on one
// connection. The socket client sends the line and reads up to the newline. Both clients are
// blocking sockets with Nagle off, timed on the benchmark's thread, their rounds interleaved so
// that both meet the same machine. The figures are each round trip's p50 and p99 and the INSTR
// round trip over the socket's (goal: at most 1.5 at p50 and p99).
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/benchmarks.h"
#include "hidlib/sim/bench.h"
#include "instrument/device_instrument.h"
#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "rpc/xdr.h"
#include "server/socket/socket_door.h"
#include "server/vxi11/core_server.h"
#include "server/vxi11/vxi11_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both doors on one loop over a fresh bench of two attenuators, as `serve` has them.
class Doors {
public:
    Doors() {
        hidsim::Reset();
        hidsim::AttachAttenuator();
        hidsim::AttachAttenuator();
        m_instrument = scpi::MakeDeviceInstrument(DeviceChoice{}, "bench");
        scpi::ServerOptions options;
        options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
        m_socket = std::make_unique<scpi::SocketDoor>(m_io, *m_instrument, options);
        m_core = std::make_unique<vxi11::CoreServer>(m_io, *m_instrument, options);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~Doors() {
        asio::post(m_io, [this] {
            m_socket->Stop();
            m_core->Stop();
            m_work.reset();
            m_io.stop();
        });
        m_thread.join();
        m_core.reset();
        m_socket.reset();
        m_instrument.reset();
        hidsim::Reset();
    }
    Doors(const Doors&) = delete;
    Doors& operator=(const Doors&) = delete;

    unsigned short SocketPort() const { return m_socket->LocalEndpoint().port(); }
    unsigned short CorePort() const { return m_core->CoreEndpoint().port(); }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::unique_ptr<scpi::Instrument> m_instrument;
    std::unique_ptr<scpi::SocketDoor> m_socket;
    std::unique_ptr<vxi11::CoreServer> m_core;
    std::thread m_thread;
};

// A blocking loopback connection with Nagle off; -1 when it cannot be made.
int Connect(unsigned short port) {
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A server that stops answering ends the run rather than hanging it.
    timeval patience{5, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool SendAll(int descriptor, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The raw socket's client: one line out, one line back.
class SocketClient {
public:
    explicit SocketClient(unsigned short port) : m_descriptor(Connect(port)) {}
    ~SocketClient() {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
    }
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    std::optional<std::string> Query(const std::string& line) {
        if (m_descriptor < 0 || !SendAll(m_descriptor, line)) {
            return std::nullopt;
        }
        std::size_t end = 0;
        while ((end = m_pending.find('\n')) == std::string::npos) {
            char buffer[4096];
            const ssize_t n = recv(m_descriptor, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
        std::string answer = m_pending.substr(0, end + 1);
        m_pending.erase(0, end + 1);
        return answer;
    }

private:
    int m_descriptor;
    std::string m_pending;
};

// VXI-11's client: calls on the core channel, each reply read as one RPC record.
class Vxi11Client {
public:
    explicit Vxi11Client(unsigned short port)
        : m_descriptor(Connect(port)), m_records(vxi11::kMaxRecord) {}
    ~Vxi11Client() {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
    }
    Vxi11Client(const Vxi11Client&) = delete;
    Vxi11Client& operator=(const Vxi11Client&) = delete;

    /// create_link to the instrument: false when it is refused.
    bool CreateLink() {
        rpc::XdrWriter args;
        args.I32(1);       // client id
        args.Bool(false);  // no lock
        args.U32(0);
        args.Opaque("inst0");
        std::string results;
        if (!Call(vxi11::kCreateLink, args.Bytes(), results)) {
            return false;
        }
        rpc::XdrReader reply(results);
        std::int32_t error = -1;
        std::uint32_t abortPort = 0;
        std::uint32_t maxRecv = 0;
        return reply.I32(error) && reply.I32(m_link) && reply.U32(abortPort) &&
               reply.U32(maxRecv) && error == vxi11::kNoError;
    }

    /// device_write of `message` with END, then device_read up to END: the answer.
    std::optional<std::string> Query(const std::string& message) {
        rpc::XdrWriter write;
        write.I32(m_link);
        write.U32(1000);  // io timeout, ms
        write.U32(0);     // lock timeout
        write.U32(vxi11::kEnd);
        write.Opaque(message);
        std::string results;
        if (!Call(vxi11::kDeviceWrite, write.Bytes(), results)) {
            return std::nullopt;
        }
        rpc::XdrReader written(results);
        std::int32_t error = -1;
        std::uint32_t size = 0;
        if (!written.I32(error) || !written.U32(size) || error != vxi11::kNoError ||
            size != message.size()) {
            return std::nullopt;
        }
        rpc::XdrWriter read;
        read.I32(m_link);
        read.U32(static_cast<std::uint32_t>(vxi11::kMaxRecvSize));
        read.U32(1000);
        read.U32(0);
        read.U32(0);  // no term char: the answer ends at END
        read.U32(0);
        if (!Call(vxi11::kDeviceRead, read.Bytes(), results)) {
            return std::nullopt;
        }
        rpc::XdrReader answer(results);
        std::uint32_t reason = 0;
        std::string data;
        if (!answer.I32(error) || !answer.U32(reason) ||
            !answer.Opaque(vxi11::kMaxRecvSize, data) || error != vxi11::kNoError ||
            (reason & vxi11::kReasonEnd) == 0) {
            return std::nullopt;
        }
        return data;
    }

private:
    bool Call(std::uint32_t procedure, const std::string& arguments, std::string& results) {
        const std::uint32_t xid = ++m_xid;
        const std::string call = rpc::FrameRecord(
            rpc::CallMessage(xid, vxi11::kCoreProgram, vxi11::kVersion, procedure, arguments));
        if (m_descriptor < 0 || !SendAll(m_descriptor, call)) {
            return false;
        }
        std::string record;
        while (m_records.Next(record) != rpc::RecordAssembler::Status::Record) {
            char buffer[4096];
            const ssize_t n = recv(m_descriptor, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            m_records.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        const std::optional<rpc::Reply> reply = rpc::DecodeReply(record);
        if (!reply || reply->xid != xid || !reply->accepted ||
            reply->status != rpc::AcceptStat::Success) {
            return false;
        }
        results.assign(reply->body);
        return true;
    }

    int m_descriptor;
    rpc::RecordAssembler m_records;
    std::uint32_t m_xid = 0;
    std::int32_t m_link = 0;
};

double Micros(Clock::duration value) {
    return std::chrono::duration<double, std::micro>(value).count();
}

// Nearest rank.
double Rank(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    const auto index = static_cast<std::size_t>(q * static_cast<double>(n) + 0.999999);
    return values[std::clamp<std::size_t>(index, 1, n) - 1];
}

void RunInstrAgainstSocket(benchmark::State& state, bool smoke) {
    const std::size_t queries = smoke ? 20 : 20000;
    for (auto _ : state) {
        Doors doors;
        SocketClient raw(doors.SocketPort());
        Vxi11Client instr(doors.CorePort());
        if (!instr.CreateLink()) {
            state.SkipWithError("create_link was refused");
            return;
        }
        std::vector<double> socketUs;
        std::vector<double> instrUs;
        socketUs.reserve(queries);
        instrUs.reserve(queries);
        for (std::size_t k = 0; k < queries; ++k) {
            // Each round in turn starts with the other door.
            for (int side = 0; side < 2; ++side) {
                const bool socketTurn = (side == 0) == (k % 2 == 0);
                const auto start = Clock::now();
                const std::optional<std::string> answer =
                    socketTurn ? raw.Query("*OPC?\n") : instr.Query("*OPC?\n");
                const auto took = Clock::now() - start;
                if (!answer || answer->rfind("1", 0) != 0) {
                    state.SkipWithError(socketTurn ? "the socket's *OPC? did not answer 1"
                                                   : "the INSTR *OPC? did not answer 1");
                    return;
                }
                (socketTurn ? socketUs : instrUs).push_back(Micros(took));
            }
        }
        state.counters["socket_p50_us"] = Rank(socketUs, 0.50);
        state.counters["socket_p99_us"] = Rank(socketUs, 0.99);
        state.counters["instr_p50_us"] = Rank(instrUs, 0.50);
        state.counters["instr_p99_us"] = Rank(instrUs, 0.99);
        state.counters["queries"] = static_cast<double>(queries);
    }
}

}  // namespace

void RegisterVxi11Benchmarks(bool smoke) {
    benchmark::RegisterBenchmark(
        kVxi11AgainstSocket,
        [smoke](benchmark::State& state) { RunInstrAgainstSocket(state, smoke); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}
