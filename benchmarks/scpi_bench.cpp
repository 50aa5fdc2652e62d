// The SCPI server under hostile load, as `dravix-cli-sim serve` runs it: the server on a thread
// of its own over the simulated bench, the load on another, and the client that is timed on the
// benchmark's thread, all over loopback.
//   bystander: 63 clients flood 4 KiB lines of commands (writing and reading as fast as the
//     server lets them) while a bystander asks *IDN? again and again; the figures are the
//     bystander's round trips. Once with every session bound to a device (writes and queries),
//     once with none chosen (the queries a client sends before DEVice:SELect).
//   beside a stall: one client's write to attenuator 1 is held 5 s, as by a device that has
//     stopped taking reports, while a client of attenuator 2 writes and asks *IDN? again and
//     again; the figures are its round trips, all of them before the stalled client's answer.
//   newcomer: 64 clients sit on every slot, half of them idle, half trickling a space now and
//     then; a newcomer connects and asks *IDN?, again and again, staying connected. The figures
//     are connect-to-answer times; each newcomer takes the slot of the client idle longest.
// Each run is one iteration with its figures as counters; the table after Google Benchmark's
// holds them beside their goals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/benchmarks.h"
#include "hidlib/sim/bench.h"
#include "instrument/device_instrument.h"
#include "server/device_events/device_events.h"
#include "server/socket/socket_door.h"

namespace {

using Clock = std::chrono::steady_clock;

// The server on its own thread, over a fresh bench of two attenuators.
class ServerThread {
public:
    ServerThread(DeviceChoice choice, scpi::ServerOptions options) {
        hidsim::Reset();
        hidsim::AttachAttenuator();
        hidsim::AttachAttenuator();
        m_instrument = scpi::MakeDeviceInstrument(std::move(choice), "bench");
        m_events = scpi::StartDeviceEvents(
            m_io, [this](scpi::DeviceChange change, const std::wstring& name) {
                if (change == scpi::DeviceChange::Arrival) {
                    m_instrument->OnDeviceArrived(name);
                } else {
                    m_instrument->OnDeviceRemoved(name);
                }
            });
        m_instrument->FollowArrivals();
        options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
        m_server = std::make_unique<scpi::SocketDoor>(m_io, *m_instrument, std::move(options));
        m_endpoint = m_server->LocalEndpoint();
        m_thread = std::thread([this] { m_io.run(); });
    }

    ~ServerThread() { Stop(); }

    const asio::ip::tcp::endpoint& Endpoint() const { return m_endpoint; }

    /// Runs `task` on the server's thread and waits for it: the bench belongs to that thread.
    void OnLoop(const std::function<void()>& task) {
        std::promise<void> done;
        asio::post(m_io, [&] {
            task();
            done.set_value();
        });
        done.get_future().get();
    }

    /// What the server has seen so far, read on its thread.
    scpi::SocketDoorStats Stats() {
        std::promise<scpi::SocketDoorStats> stats;
        asio::post(m_io, [&] { stats.set_value(m_server->Stats()); });
        return stats.get_future().get();
    }

    void Stop() {
        if (m_thread.joinable()) {
            asio::post(m_io, [this] {
                m_server->Stop();
                m_work.reset();
                m_io.stop();
            });
            m_thread.join();
            m_server.reset();
            m_events.reset();
            m_instrument.reset();
            hidsim::Reset();
        }
    }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::unique_ptr<scpi::Instrument> m_instrument;
    std::unique_ptr<scpi::DeviceEvents> m_events;
    std::unique_ptr<scpi::SocketDoor> m_server;
    asio::ip::tcp::endpoint m_endpoint;
    std::thread m_thread;
};

// Connections driven on a thread of their own: they flood, trickle or sit.
class LoadThread {
public:
    explicit LoadThread(const asio::ip::tcp::endpoint& server) : m_server(server) {}
    ~LoadThread() { Stop(); }

    /// Writes `line` over and over, and reads and drops whatever comes back.
    void AddFlooder(const std::string& line) {
        auto client = Connect();
        client->line = line;
        Flood(client);
        Drain(client);
    }

    /// Sends a space every `period`: bytes, but never a command.
    void AddTrickler(std::chrono::milliseconds period) {
        auto client = Connect();
        client->timer = std::make_unique<asio::steady_timer>(m_io);
        Trickle(client, period);
        Drain(client);
    }

    void AddSitter() { Drain(Connect()); }

    void Run() {
        m_thread = std::thread([this] { m_io.run(); });
    }

    void Stop() {
        if (!m_thread.joinable()) {
            return;
        }
        asio::post(m_io, [this] {
            for (const auto& client : m_clients) {
                asio::error_code ignored;
                client->socket.close(ignored);
                if (client->timer) {
                    client->timer->cancel();
                }
            }
            m_work.reset();
        });
        m_thread.join();
    }

private:
    struct Client {
        explicit Client(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        std::string line;
        std::array<char, 65536> in{};
        std::unique_ptr<asio::steady_timer> timer;
    };

    std::shared_ptr<Client> Connect() {
        auto client = std::make_shared<Client>(m_io);
        client->socket.connect(m_server);
        m_clients.push_back(client);
        return client;
    }

    static void Flood(const std::shared_ptr<Client>& client) {
        asio::async_write(client->socket, asio::buffer(client->line),
                          [client](const asio::error_code& error, std::size_t) {
                              if (!error) {
                                  Flood(client);
                              }
                          });
    }

    static void Drain(const std::shared_ptr<Client>& client) {
        client->socket.async_read_some(asio::buffer(client->in),
                                       [client](const asio::error_code& error, std::size_t) {
                                           if (!error) {
                                               Drain(client);
                                           }
                                       });
    }

    static void Trickle(const std::shared_ptr<Client>& client, std::chrono::milliseconds period) {
        client->timer->expires_after(period);
        client->timer->async_wait([client, period](const asio::error_code& error) {
            if (error || !client->socket.is_open()) {
                return;
            }
            asio::error_code ignored;
            asio::write(client->socket, asio::buffer(" ", 1), ignored);
            Trickle(client, period);
        });
    }

    asio::ip::tcp::endpoint m_server;
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::vector<std::shared_ptr<Client>> m_clients;
    std::thread m_thread;
};

// A line of `unit` repeated up to 4 KiB, the longest the server takes.
std::string FloodLine(const std::string& unit) {
    std::string line;
    while (line.size() + unit.size() + 1 <= 4096) {
        line += line.empty() ? unit : ";" + unit;
    }
    return line + "\n";
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// One round trip of `line` on a blocking socket, in milliseconds; negative when the answer did
// not begin with `answer`.
double Ask(asio::ip::tcp::socket& socket, std::string& buffer, const std::string& line,
           const std::string& answer) {
    const auto start = Clock::now();
    asio::write(socket, asio::buffer(line));
    const std::size_t end = asio::read_until(socket, asio::dynamic_buffer(buffer), '\n');
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool answered = buffer.rfind(answer, 0) == 0;
    buffer.erase(0, end);
    return answered ? ms : -1.0;
}

// One *IDN? round trip; negative when the answer was not the identification.
double AskIdentification(asio::ip::tcp::socket& socket, std::string& buffer) {
    return Ask(socket, buffer, "*IDN?\n", "Dravix,");
}

void RunBystander(benchmark::State& state, bool smoke, bool bound) {
    const int flooders = smoke ? 3 : 63;
    const int samples = smoke ? 3 : 400;
    const auto settle = std::chrono::milliseconds(smoke ? 20 : 300);
    for (auto _ : state) {
        ServerThread server(bound ? DeviceChoice{"sim://attenuator-1", {}, {}} : DeviceChoice{},
                            {});
        LoadThread load(server.Endpoint());
        const std::string line = FloodLine(bound ? "ATT 7;ATT?;*IDN?" : "*IDN?;ATT?;STEP:COUN?");
        for (int i = 0; i < flooders; ++i) {
            load.AddFlooder(line);
        }
        asio::io_context io;
        asio::ip::tcp::socket bystander(io);
        bystander.connect(server.Endpoint());
        bystander.set_option(asio::ip::tcp::no_delay(true));
        load.Run();
        std::this_thread::sleep_for(settle);

        std::vector<double> ms;
        std::string buffer;
        const std::size_t commandsBefore = server.Stats().commands;
        const auto floodStart = Clock::now();
        for (int i = 0; i < samples; ++i) {
            const double sample = AskIdentification(bystander, buffer);
            if (sample < 0) {
                state.SkipWithError("the bystander got another answer than *IDN?'s");
                return;
            }
            ms.push_back(sample);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
        const scpi::SocketDoorStats stats = server.Stats();
        load.Stop();
        server.Stop();
        state.counters["p50_ms"] = Quantile(ms, 0.50);
        state.counters["p99_ms"] = Quantile(ms, 0.99);
        state.counters["max_ms"] = Quantile(ms, 1.0);
        state.counters["flood_Mcmd_per_s"] =
            static_cast<double>(stats.commands - commandsBefore) / seconds / 1e6;
        state.counters["flooders"] = flooders;
        if (stats.clients != static_cast<std::size_t>(flooders + 1) ||
            stats.admission.evicted != 0) {
            state.SkipWithError("a client was lost under the flood");
        }
    }
}

void RunBesideStall(benchmark::State& state, bool smoke) {
    const int samples = smoke ? 3 : 200;
    // A real attenuator that stopped taking reports holds each write for the kernel's USB
    // transfer time-out, about 5 s.
    const std::uint32_t stallMs = smoke ? 300 : 5000;
    for (auto _ : state) {
        ServerThread server({}, {});
        asio::io_context io;
        asio::ip::tcp::socket stalled(io);
        asio::ip::tcp::socket other(io);
        std::string stalledBuffer;
        std::string buffer;
        for (auto* socket : {&stalled, &other}) {
            socket->connect(server.Endpoint());
            socket->set_option(asio::ip::tcp::no_delay(true));
        }
        if (Ask(stalled, stalledBuffer, "DEV:SEL \"sim://attenuator-1\";*OPC?\n", "1") < 0 ||
            Ask(other, buffer, "DEV:SEL \"sim://attenuator-2\";*OPC?\n", "1") < 0) {
            state.SkipWithError("choosing the attenuators failed");
            return;
        }
        server.OnLoop([stallMs] {
            hidsim::Faults faults;
            faults.writeBlockMs = stallMs;
            hidsim::SetFaults(hidsim::AttachedDevices().at(0), faults);
        });

        const auto stallStart = Clock::now();
        asio::write(stalled, asio::buffer(std::string("ATT 5;*OPC?\n")));
        std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 20 : 100));
        std::vector<double> ms;
        for (int i = 0; i < samples; ++i) {
            const double sample = Ask(other, buffer, "ATT 3;*OPC?;*IDN?\n", "1;Dravix,");
            if (sample < 0) {
                state.SkipWithError("the other client got another answer than its own");
                return;
            }
            ms.push_back(sample);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto otherDone = Clock::now();
        asio::read_until(stalled, asio::dynamic_buffer(stalledBuffer), '\n');
        const auto stalledAnswered = Clock::now();
        server.Stop();
        state.counters["p50_ms"] = Quantile(ms, 0.50);
        state.counters["max_ms"] = Quantile(ms, 1.0);
        state.counters["stall_ms"] = stallMs;
        state.counters["stalled_answer_ms"] =
            std::chrono::duration<double, std::milli>(stalledAnswered - stallStart).count();
        if (stalledBuffer.rfind("1\n", 0) != 0) {
            state.SkipWithError("the stalled client's answer was not *OPC?'s");
        } else if (otherDone >= stalledAnswered) {
            state.SkipWithError("the other attenuator's client waited for the stalled write");
        }
    }
}

void RunNewcomer(benchmark::State& state, bool smoke) {
    const int sitters = smoke ? 4 : 64;
    const int newcomers = smoke ? 2 : 24;
    for (auto _ : state) {
        scpi::ServerOptions options;
        options.limits.maxClients = static_cast<std::size_t>(sitters);
        ServerThread server({}, options);
        LoadThread load(server.Endpoint());
        for (int i = 0; i < sitters; ++i) {
            if (i % 2 == 0) {
                load.AddSitter();
            } else {
                load.AddTrickler(std::chrono::milliseconds(50));
            }
        }
        load.Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 20 : 300));

        asio::io_context io;
        std::vector<std::unique_ptr<asio::ip::tcp::socket>> admitted;
        std::vector<double> ms;
        std::string buffer;
        for (int i = 0; i < newcomers; ++i) {
            const auto start = Clock::now();
            auto socket = std::make_unique<asio::ip::tcp::socket>(io);
            socket->connect(server.Endpoint());
            socket->set_option(asio::ip::tcp::no_delay(true));
            const double answered = AskIdentification(*socket, buffer);
            if (answered < 0) {
                state.SkipWithError("the newcomer got another answer than *IDN?'s");
                return;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            admitted.push_back(std::move(socket));  // it stays, and sits like the others
        }
        const scpi::SocketDoorStats stats = server.Stats();
        load.Stop();
        server.Stop();
        state.counters["p50_ms"] = Quantile(ms, 0.50);
        state.counters["max_ms"] = Quantile(ms, 1.0);
        state.counters["evicted"] = static_cast<double>(stats.admission.evicted);
        state.counters["sitting"] = sitters;
        if (stats.admission.evicted != static_cast<std::size_t>(newcomers)) {
            state.SkipWithError("a newcomer did not take the slot of a sitting client");
        }
    }
}

}  // namespace

void RegisterScpiBenchmarks(bool smoke) {
    const auto tune = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    tune(benchmark::RegisterBenchmark(kScpiBystanderBound, [smoke](benchmark::State& state) {
        RunBystander(state, smoke, true);
    }));
    tune(benchmark::RegisterBenchmark(kScpiBystanderUnbound, [smoke](benchmark::State& state) {
        RunBystander(state, smoke, false);
    }));
    tune(benchmark::RegisterBenchmark(
        kScpiNewcomer, [smoke](benchmark::State& state) { RunNewcomer(state, smoke); }));
    tune(benchmark::RegisterBenchmark(
        kScpiBesideStall, [smoke](benchmark::State& state) { RunBesideStall(state, smoke); }));
}
