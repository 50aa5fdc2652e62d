// A small blocking ONC RPC client over TCP and UDP, for the tests: a call goes out as one
// record, the reply's record comes back whole.
#pragma once

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <optional>
#include <string>

#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "rpc/xdr.h"

class RpcClient {
public:
    /// Connects from `source` when one is given (any port): another loopback address than
    /// 127.0.0.1 is another client host to the server.
    RpcClient(const asio::ip::tcp::endpoint& server, std::uint32_t program,
              const std::optional<asio::ip::address>& source = std::nullopt)
        : m_socket(m_io), m_program(program) {
        if (source) {
            m_socket.open(server.protocol());
            m_socket.bind({*source, 0});
        }
        m_socket.connect(server);
    }

    /// Sends a call without waiting for its reply.
    void Send(std::uint32_t procedure, const std::string& args, std::uint32_t version = 1) {
        SendRaw(rpc::FrameRecord(rpc::CallMessage(++m_xid, m_program, version, procedure, args)));
    }

    void SendRaw(const std::string& bytes) { asio::write(m_socket, asio::buffer(bytes)); }

    /// The client's own address and port, as the server sees them.
    asio::ip::tcp::endpoint LocalEndpoint() const { return m_socket.local_endpoint(); }

    /// The next reply record; nullopt when the server closed the connection.
    std::optional<std::string> ReceiveRecord() {
        std::string record;
        for (;;) {
            std::array<unsigned char, 4> head{};
            asio::error_code error;
            asio::read(m_socket, asio::buffer(head), error);
            if (error) {
                return std::nullopt;
            }
            const std::uint32_t header = std::uint32_t{head[0]} << 24 |
                                         std::uint32_t{head[1]} << 16 |
                                         std::uint32_t{head[2]} << 8 | head[3];
            std::string fragment(header & ~rpc::kLastFragment, '\0');
            asio::read(m_socket, asio::buffer(fragment), error);
            if (error) {
                return std::nullopt;
            }
            record += fragment;
            if ((header & rpc::kLastFragment) != 0) {
                return record;
            }
        }
    }

    /// The reply to the last call sent: its status and results.
    rpc::Reply Receive() {
        m_last = ReceiveRecord().value_or(std::string());
        const auto reply = rpc::DecodeReply(m_last);
        EXPECT_TRUE(reply) << "no reply";
        return reply.value_or(rpc::Reply{});
    }

    /// Calls and returns the results of a successful reply (empty, with a failure, otherwise).
    std::string Call(std::uint32_t procedure, const std::string& args) {
        Send(procedure, args);
        const rpc::Reply reply = Receive();
        EXPECT_TRUE(reply.accepted && reply.status == rpc::AcceptStat::Success)
            << "procedure " << procedure;
        EXPECT_EQ(reply.xid, m_xid);
        return std::string(reply.body);
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    std::uint32_t m_program;
    std::uint32_t m_xid = 0;
    std::string m_last;
};

/// One UDP call and its reply; nullopt when nothing came within a second.
inline std::optional<std::string> UdpCall(const asio::ip::udp::endpoint& server,
                                          const std::string& message) {
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
    socket.send_to(asio::buffer(message), server);
    std::array<char, 1500> buffer{};
    std::optional<std::string> reply;
    asio::ip::udp::endpoint from;
    socket.async_receive_from(asio::buffer(buffer), from,
                              [&](const asio::error_code& error, std::size_t length) {
                                  if (!error) {
                                      reply.emplace(buffer.data(), length);
                                  }
                              });
    io.run_for(std::chrono::seconds(1));
    return reply;
}
