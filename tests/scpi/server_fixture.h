// The server in process on the simulated bench, and clients that talk to it over real sockets
// from the same event loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_probe.h"
#include "instrument/device_instrument.h"
#include "server/device_events/device_events.h"
#include "server/listen_address.h"
#include "server/socket/socket_door.h"

/// A client socket with everything it received kept as text. Its state is shared with the
/// handlers it leaves on the loop, which may run after the client is gone.
class TestClient {
public:
    /// `receiveBuffer` (bytes, 0 for the system's) fixes the socket's receive buffer, so that
    /// the system cannot take up what the client does not read.
    TestClient(asio::io_context& io, const asio::ip::tcp::endpoint& server, int receiveBuffer = 0)
        : m_state(std::make_shared<State>(io)) {
        m_state->socket.open(server.protocol());
        if (receiveBuffer > 0) {
            m_state->socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        }
        m_state->socket.connect(server);
        Receive(m_state);
    }

    ~TestClient() {
        asio::error_code ignored;
        m_state->socket.close(ignored);
    }

    /// Queues `bytes` for sending; they go out while the loop runs.
    void Send(std::string bytes) {
        auto data = std::make_shared<std::string>(std::move(bytes));
        ++m_state->sending;
        asio::async_write(
            m_state->socket, asio::buffer(*data),
            [state = m_state, data](const asio::error_code&, std::size_t) { --state->sending; });
    }

    /// The next complete line without LF; nothing while no line is complete.
    std::optional<std::string> TakeLine() {
        std::string& received = m_state->received;
        const std::size_t end = received.find('\n');
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string line = received.substr(0, end);
        received.erase(0, end + 1);
        return line;
    }

    bool HasLine() const { return m_state->received.find('\n') != std::string::npos; }
    /// Complete lines received and not yet taken.
    std::size_t Lines() const {
        return static_cast<std::size_t>(
            std::count(m_state->received.begin(), m_state->received.end(), '\n'));
    }
    /// How the server's log names this client: its address and port.
    std::string Name() const { return scpi::EndpointText(m_state->socket.local_endpoint()); }
    bool Closed() const { return m_state->closed; }
    bool Sending() const { return m_state->sending > 0; }
    const std::string& Received() const { return m_state->received; }

    /// Stops taking what the server sends, so that its responses back up.
    void PauseReading() { m_state->paused = true; }
    void ResumeReading() {
        m_state->paused = false;
        if (!m_state->reading) {
            Receive(m_state);
        }
    }

private:
    struct State {
        explicit State(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        std::array<char, 4096> buffer{};
        std::string received;
        int sending = 0;
        bool closed = false;
        bool paused = false;
        bool reading = false;
    };

    static void Receive(const std::shared_ptr<State>& state) {
        if (state->paused || state->closed) {
            return;
        }
        state->reading = true;
        state->socket.async_read_some(asio::buffer(state->buffer),
                                      [state](const asio::error_code& error, std::size_t length) {
                                          state->reading = false;
                                          if (error) {
                                              state->closed = true;
                                              return;
                                          }
                                          state->received.append(state->buffer.data(), length);
                                          Receive(state);
                                      });
    }

    std::shared_ptr<State> m_state;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bench_probe::Reset();
        m_first = bench_probe::AttachAttenuator();
        m_second = bench_probe::AttachAttenuator();
        // The bench's device events, as the simulated build's serve command follows them.
        m_events = scpi::StartDeviceEvents(
            m_io, [this](scpi::DeviceChange change, const std::wstring& name) {
                if (change == scpi::DeviceChange::Arrival) {
                    m_instrument->OnDeviceArrived(name);
                } else {
                    m_instrument->OnDeviceRemoved(name);
                }
            });
        if (m_events && m_events->AnnouncesArrivals()) {
            m_instrument->FollowArrivals();
        }
    }

    void TearDown() override {
        m_server.reset();
        m_io.restart();
        m_io.poll();
        m_events.reset();
        bench_probe::Reset();
    }

    void StartServer(scpi::ServerOptions options = {}) {
        options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
        options.log = [this](const std::string& line) { m_log.push_back(line); };
        m_server = std::make_unique<scpi::SocketDoor>(m_io, *m_instrument, std::move(options));
    }

    std::unique_ptr<TestClient> Connect(int receiveBuffer = 0) {
        return std::make_unique<TestClient>(m_io, m_server->LocalEndpoint(), receiveBuffer);
    }

    /// Runs the loop until `done` holds. A hang guard fails the test rather than the suite
    /// hanging; it measures nothing.
    void RunUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                FAIL() << "the exchange did not finish";
            }
            m_io.run_one_for(std::chrono::milliseconds(100));
        }
    }

    /// Runs until nothing is ready any more: every socket that can move has moved.
    void RunUntilQuiet() {
        while (m_io.poll() > 0) {
        }
    }

    std::string Ask(TestClient& client, const std::string& line) {
        client.Send(line + "\n");
        RunUntil([&] { return client.HasLine() || client.Closed(); });
        return client.TakeLine().value_or("<closed>");
    }

    // Declared before the loop and the server, so that it outlives the sessions they own.
    std::unique_ptr<scpi::Instrument> m_instrument = scpi::MakeDeviceInstrument({}, "1.2.3");
    /// The server's log lines, in order; it outlives the server, which logs as it stops.
    std::vector<std::string> m_log;
    asio::io_context m_io;
    std::unique_ptr<scpi::SocketDoor> m_server;
    std::unique_ptr<scpi::DeviceEvents> m_events;
    bench_probe::DeviceId m_first = 0;
    bench_probe::DeviceId m_second = 0;
};
