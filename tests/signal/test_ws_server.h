#pragma once
// A tiny WebSocket server on 127.0.0.1 with its own thread, driven by one script per connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace nelvora::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the server saw of one connection; read through TestWsServer::connection.
struct ConnLog {
    Clock::time_point accepted;
    std::vector<std::string> texts;  // text messages from the client, in order
    int pongs = 0;
    std::optional<Clock::time_point> peer_closed;  // the client closed or dropped the connection
};

class TestWsServer;

// One accepted TCP connection. Until `accept` it is raw TCP; after it a background reader logs
// every message, so the script only writes and waits.
class ServerConn : public std::enable_shared_from_this<ServerConn> {
public:
    ServerConn(TestWsServer& server, int index, boost::asio::ip::tcp::socket socket);

    const int index;  // 0 for the first connection the server accepted

    boost::asio::awaitable<void> accept();
    // The next text from the client not yet handed out; nullopt at the end or after `timeout`.
    boost::asio::awaitable<std::optional<std::string>> read_text(milliseconds timeout = milliseconds(3000));
    boost::asio::awaitable<void> send_text(std::string text);
    boost::asio::awaitable<void> send_binary(std::string data);
    boost::asio::awaitable<void> ping();
    boost::asio::awaitable<void> pong();
    boost::asio::awaitable<void> close();  // a close message
    boost::asio::awaitable<void> sleep(milliseconds time);
    boost::asio::awaitable<void> write_raw(std::string bytes);  // before accept
    // Until the client closes its side; false after `timeout`.
    boost::asio::awaitable<bool> wait_peer_close(milliseconds timeout);
    void drop();  // closes TCP, no close message

private:
    boost::asio::awaitable<void> read_all();
    void note_peer_closed();

    TestWsServer& server_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer in_;
    bool upgraded_ = false;
    bool ended_ = false;
    std::size_t handed_out_ = 0;
};

class TestWsServer {
public:
    using Script = std::function<boost::asio::awaitable<void>(ServerConn&)>;

    explicit TestWsServer(Script script);
    ~TestWsServer();

    std::uint16_t port() const { return port_; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

    std::size_t connection_count() const;
    ConnLog connection(std::size_t index) const;  // a copy; empty when there is no such connection
    // Waits (on the calling thread) until `ready` holds for the logs; false after `timeout`.
    bool wait_for(const std::function<bool(const std::vector<ConnLog>&)>& ready, milliseconds timeout) const;

private:
    friend class ServerConn;
    boost::asio::awaitable<void> accept_loop();
    boost::asio::awaitable<void> serve(std::shared_ptr<ServerConn> conn);
    template <class F>
    void update(int index, F change) {
        std::lock_guard lock(mutex_);
        change(logs_.at(static_cast<std::size_t>(index)));
    }

    Script script_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ConnLog> logs_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

}  // namespace nelvora::test
