#pragma once
// One WebSocket client connection over TCP or TLS.
//
// Every operation only starts work and returns at once; its outcome is kept here and `wake` is
// called. So one coroutine can wait for the connection and its other sources together, and can
// walk away from an operation at any moment (a deadline, an abort) by calling `release`.
// All calls, and the executor's handlers, run on one thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "core/result.h"
#include "signal/ws_item.h"

namespace nelvora {

class WsClient : public std::enable_shared_from_this<WsClient> {
public:
    static std::shared_ptr<WsClient> create(boost::asio::any_io_executor ex, std::function<void()> wake);

    // Parse the URL, resolve, open TCP, run TLS for "wss", then the upgrade handshake.
    void connect(std::string url);
    // Set once the connect has finished, by success or by error.
    const std::optional<Status>& connect_result() const { return connect_result_; }

    // One text message at a time; `send_result` is set once it is written out or has failed.
    void send_text(std::string text);
    const std::optional<Status>& send_result() const { return send_result_; }

    // Asks for the next item unless a receive is under way or the link has ended.
    void receive();
    std::optional<WsItem> take_item();
    bool has_item() const { return !items_.empty(); }

    // Closes the TCP connection now, without a close handshake. Pending operations end with
    // errors that nobody reads.
    void release();

private:
    WsClient(boost::asio::any_io_executor ex, std::function<void()> wake);

    using PlainWs = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
    using TlsWs = boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

    template <class Ws>
    static boost::asio::awaitable<void> connect_steps(std::shared_ptr<WsClient> self, std::string host,
                                                      std::uint16_t port, std::string host_field,
                                                      std::string target);
    void finish_connect(Status result);
    void on_read(const boost::system::error_code& ec);
    void push(WsItem item);

    boost::asio::any_io_executor ex_;
    std::function<void()> wake_;
    boost::asio::ip::tcp::resolver resolver_;
    std::optional<boost::asio::ssl::context> tls_;  // outlives the stream that uses it
    std::variant<std::monostate, PlainWs, TlsWs> ws_;
    bool released_ = false;

    std::optional<Status> connect_result_;
    std::optional<Status> send_result_;
    std::string out_;  // the message being written

    boost::beast::flat_buffer in_;
    bool reading_ = false;
    bool ended_ = false;  // a Close, End or Failed item was produced: no more receives
    std::deque<WsItem> items_;
};

}  // namespace nelvora
