#include "signal/test_ws_server.h"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

namespace nelvora::test {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

ServerConn::ServerConn(TestWsServer& server, int index, tcp::socket socket)
    : index(index), server_(server), ws_(std::move(socket)) {}

asio::awaitable<void> ServerConn::accept() {
    ws_.control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
        if (kind == websocket::frame_type::pong) server_.update(index, [](ConnLog& log) { ++log.pongs; });
    });
    co_await ws_.async_accept(asio::use_awaitable);
    upgraded_ = true;
    asio::co_spawn(ws_.get_executor(), [self = shared_from_this()] { return self->read_all(); }, asio::detached);
}

asio::awaitable<void> ServerConn::read_all() {
    for (;;) {
        error_code ec;
        co_await ws_.async_read(in_, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        if (ws_.got_text()) {
            auto text = boost::beast::buffers_to_string(in_.data());
            server_.update(index, [&](ConnLog& log) { log.texts.push_back(text); });
        }
        in_.consume(in_.size());
    }
    note_peer_closed();
}

void ServerConn::note_peer_closed() {
    ended_ = true;
    server_.update(index, [](ConnLog& log) {
        if (!log.peer_closed) log.peer_closed = Clock::now();
    });
}

asio::awaitable<std::optional<std::string>> ServerConn::read_text(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        std::optional<std::string> next;
        server_.update(index, [&](ConnLog& log) {
            if (log.texts.size() > handed_out_) next = log.texts[handed_out_];
        });
        if (next) {
            ++handed_out_;
            co_return next;
        }
        if (ended_ || Clock::now() >= deadline) co_return std::nullopt;
        co_await sleep(milliseconds(2));
    }
}

asio::awaitable<void> ServerConn::send_text(std::string text) {
    ws_.text(true);
    co_await ws_.async_write(asio::buffer(text), asio::use_awaitable);
}

asio::awaitable<void> ServerConn::send_binary(std::string data) {
    ws_.binary(true);
    co_await ws_.async_write(asio::buffer(data), asio::use_awaitable);
}

asio::awaitable<void> ServerConn::ping() { co_await ws_.async_ping({}, asio::use_awaitable); }

asio::awaitable<void> ServerConn::pong() { co_await ws_.async_pong({}, asio::use_awaitable); }

asio::awaitable<void> ServerConn::close() {
    co_await ws_.async_close(websocket::close_code::normal, asio::use_awaitable);
}

asio::awaitable<void> ServerConn::sleep(milliseconds time) {
    asio::steady_timer timer(ws_.get_executor(), time);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> ServerConn::write_raw(std::string bytes) {
    co_await asio::async_write(ws_.next_layer(), asio::buffer(bytes), asio::use_awaitable);
}

asio::awaitable<bool> ServerConn::wait_peer_close(milliseconds timeout) {
    if (!upgraded_) {
        // Raw TCP: drain whatever comes until the client's end of stream.
        asio::steady_timer timer(ws_.get_executor(), timeout);
        bool timed_out = false;
        timer.async_wait([&](error_code ec) {
            if (!ec) {
                timed_out = true;
                error_code ignored;
                ws_.next_layer().cancel(ignored);
            }
        });
        char chunk[512];
        error_code ec;
        while (!ec) co_await ws_.next_layer().async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        timer.cancel();
        if (timed_out) co_return false;
        note_peer_closed();
        co_return true;
    }
    auto deadline = Clock::now() + timeout;
    while (!ended_) {
        if (Clock::now() >= deadline) co_return false;
        co_await sleep(milliseconds(2));
    }
    co_return true;
}

void ServerConn::drop() {
    error_code ignored;
    ws_.next_layer().close(ignored);
}

TestWsServer::TestWsServer(Script script) : script_(std::move(script)), acceptor_(io_) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

TestWsServer::~TestWsServer() {
    io_.stop();
    thread_.join();
}

asio::awaitable<void> TestWsServer::accept_loop() {
    for (;;) {
        error_code ec;
        tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        int index = 0;
        {
            std::lock_guard lock(mutex_);
            index = static_cast<int>(logs_.size());
            logs_.push_back(ConnLog{.accepted = Clock::now()});
        }
        asio::co_spawn(io_, serve(std::make_shared<ServerConn>(*this, index, std::move(socket))), asio::detached);
    }
}

asio::awaitable<void> TestWsServer::serve(std::shared_ptr<ServerConn> conn) {
    // A script that fails (the client went away mid-step) just ends; the connection stays open
    // until the client closes it, unless the script dropped or closed it.
    try {
        co_await script_(*conn);
        co_await conn->wait_peer_close(milliseconds(60000));
    } catch (const std::exception&) {
    }
}

std::size_t TestWsServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return logs_.size();
}

ConnLog TestWsServer::connection(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < logs_.size() ? logs_[index] : ConnLog{};
}

bool TestWsServer::wait_for(const std::function<bool(const std::vector<ConnLog>&)>& ready,
                            milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (ready(logs_)) return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

std::uint16_t closed_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace nelvora::test
