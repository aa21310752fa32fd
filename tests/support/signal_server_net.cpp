/*
 * Runs the signalling server's network side on one single-threaded io_context. Server accepts TCP
 * sockets and gives each an increasing ConnId and a Connection kept in conns_; a Connection
 * completes the WebSocket handshake, then reads one frame at a time and passes it to Server, which
 * hands it to SignalRegistry and sends the returned texts to their connections by ID. Two timers
 * ping connections and drop those the registry reports overdue; a dropped socket fails its pending
 * read, and finish removes it from conns_ and tells the registry. Stall mode accepts connections
 * and holds them without answering.
 */
#include "support/signal_server_net.h"

#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "os/private_file.h"

namespace nelvora::testsupport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Beast fails the read of any larger message, which ends the connection.
constexpr std::size_t max_frame_bytes = 64 * 1024;
// A client that stops reading is dropped instead of growing our memory.
constexpr std::size_t max_queued_texts = 1024;
// The handshake must finish within this time; afterwards no idle timeout applies and Beast's own
// keep-alive pings stay off, since Server sends its own.
constexpr auto handshake_time = std::chrono::seconds(10);
constexpr auto sweep_every = std::chrono::seconds(1);
// Stall mode keeps at most this many sockets; the oldest is closed when one more arrives.
constexpr std::size_t max_stalled = 1024;

Result<tcp::acceptor> open_listener(net::io_context& io, const ServerOptions& options) {
    beast::error_code ec;
    auto address = net::ip::make_address(options.listen, ec);
    if (ec) return Error(ec.message()).context("listen address \"" + options.listen + "\"");
    tcp::endpoint endpoint(address, options.port);
    tcp::acceptor acceptor(io);
    const std::string where = "listening on " + options.listen + ":" + std::to_string(options.port);
    if (acceptor.open(endpoint.protocol(), ec); ec) return Error(ec.message()).context(where);
    // Set before bind so a restarted server can take back a port whose earlier connections still
    // linger.
    if (acceptor.set_option(net::socket_base::reuse_address(true), ec); ec) return Error(ec.message()).context(where);
    if (acceptor.bind(endpoint, ec); ec) return Error(ec.message()).context(where);
    if (acceptor.listen(net::socket_base::max_listen_connections, ec); ec) return Error(ec.message()).context(where);
    return acceptor;
}

// Tells whoever waits for us where we listen: the port file first (written aside and renamed,
// so a reader never sees half a number), then the line on standard output.
Status announce(const ServerOptions& options, const tcp::acceptor& acceptor) {
    beast::error_code ec;
    // Reads the bound port rather than options.port, which matters when port 0 asked the system to
    // choose one.
    auto local = acceptor.local_endpoint(ec);
    if (ec) return Error(ec.message()).context("bound address");
    // The line first: whoever finds the port file also finds the line.
    std::printf("listening on %s:%u\n", options.listen.c_str(), static_cast<unsigned>(local.port()));
    std::fflush(stdout);
    if (!options.port_file.empty()) {
        std::string tmp = options.port_file + ".tmp";
        if (auto st = os::write_private_file(tmp, std::to_string(local.port()) + "\n"); !st) return st;
        if (auto st = os::replace_file(tmp, options.port_file); !st) return st;
    }
    return ok_status();
}

class Server;

// One WebSocket client: reads frames into the server, writes the server's texts one at a time.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Server& server, ConnId id) : ws_(std::move(socket)), server_(server), id_(id) {}

    void start();
    void send(std::string text);
    void ping();
    // Drops the TCP connection; the pending read then fails and the server forgets us.
    void drop();

private:
    void on_handshake(beast::error_code ec);
    void read_next();
    void on_read(beast::error_code ec);
    void write_next();
    void finish();

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> outbox_;
    Server& server_;
    ConnId id_;
    bool open_ = false;
    // writing_ keeps a single write in flight; pinging_ makes a tick skip a connection whose last
    // ping has not completed.
    bool writing_ = false;
    bool pinging_ = false;
    bool finished_ = false;
};

class Server {
public:
    Server(net::io_context& io, tcp::acceptor acceptor, const ServerOptions& options, SignalRegistry& registry)
        : acceptor_(std::move(acceptor)),
          registry_(registry),
          ping_every_(std::chrono::seconds(options.ping_secs)),
          ping_timer_(io),
          sweep_timer_(io),
          retry_timer_(io) {}

    void start() {
        accept_next();
        arm_ping();
        arm_sweep();
    }

    void opened(ConnId id) { registry_.open(id, Clock::now()); }
    void text(ConnId id, std::string_view text) { deliver(registry_.on_text(id, text, Clock::now())); }
    void binary(ConnId id) { deliver(registry_.on_binary(id)); }
    // Erased before delivering, so nothing the registry sends on this close goes back to the
    // closed connection.
    void closed(ConnId id) {
        conns_.erase(id);
        deliver(registry_.close(id));
    }

private:
    void accept_next() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // Aborted means the acceptor was closed; the loop ends without re-arming.
            if (ec == net::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors and the like: wait a moment rather than spin.
                retry_timer_.expires_after(std::chrono::milliseconds(100));
                retry_timer_.async_wait([this](beast::error_code e) {
                    if (!e) accept_next();
                });
                return;
            }
            ConnId id = ++last_id_;
            auto conn = std::make_shared<Connection>(std::move(socket), *this, id);
            // The map owns the Connection until closed erases it; its pending handlers hold
            // further references.
            conns_.emplace(id, conn);
            conn->start();
            accept_next();
        });
    }

    void arm_ping() {
        ping_timer_.expires_after(ping_every_);
        ping_timer_.async_wait([this](beast::error_code ec) {
            if (ec) return;
            // Every tracked connection is offered a ping, including those still in the handshake;
            // ping itself skips any not yet open.
            for (auto& [id, conn] : conns_) conn->ping();
            arm_ping();
        });
    }

    void arm_sweep() {
        sweep_timer_.expires_after(sweep_every);
        sweep_timer_.async_wait([this](beast::error_code ec) {
            if (ec) return;
            for (ConnId id : registry_.overdue(Clock::now())) {
                // drop only closes the socket and leaves conns_ alone; the entry goes once the
                // pending read fails and finish runs. An ID no longer tracked is ignored.
                if (auto it = conns_.find(id); it != conns_.end()) it->second->drop();
            }
            arm_sweep();
        });
    }

    void deliver(std::vector<Outgoing> out) {
        for (auto& o : out) {
            // Texts for a connection that is already gone are discarded.
            if (auto it = conns_.find(o.to); it != conns_.end()) it->second->send(std::move(o.text));
        }
    }

    tcp::acceptor acceptor_;
    SignalRegistry& registry_;
    std::chrono::seconds ping_every_;
    net::steady_timer ping_timer_;
    net::steady_timer sweep_timer_;
    net::steady_timer retry_timer_;
    ConnId last_id_ = 0;
    std::map<ConnId, std::shared_ptr<Connection>> conns_;  // from TCP accept until closed
};

void Connection::start() {
    ws_.set_option(websocket::stream_base::timeout{handshake_time, websocket::stream_base::none(), false});
    ws_.read_message_max(max_frame_bytes);
    // The handler holds a shared_ptr, so the Connection stays alive through the handshake whatever
    // happens to its map entry.
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
}

void Connection::on_handshake(beast::error_code ec) {
    // A failed or timed-out handshake still goes through finish, so the entry leaves conns_.
    if (ec) return finish();
    open_ = true;
    server_.opened(id_);
    read_next();
}

void Connection::read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void Connection::on_read(beast::error_code ec) {
    // Errors include a frame over the size limit, which Beast answers with a close frame.
    if (ec || finished_) return finish();
    if (ws_.got_text()) {
        server_.text(id_, beast::buffers_to_string(buffer_.data()));
    } else {
        // Binary frames carry no payload to the server; only the fact of one is reported.
        server_.binary(id_);
    }
    buffer_.consume(buffer_.size());
    read_next();
}

void Connection::send(std::string text) {
    if (!open_) return;
    // A full outbox drops the connection instead of queueing, and this text is lost.
    if (outbox_.size() >= max_queued_texts) return drop();
    outbox_.push_back(std::move(text));
    if (!writing_) write_next();
}

void Connection::write_next() {
    writing_ = true;
    ws_.text(true);
    // The buffer refers to the front string in the deque; it stays in place because it is popped
    // only after the write completes, and push_back on a deque does not move existing elements.
    ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->writing_ = false;
            return self->drop();
        }
        self->outbox_.pop_front();
        // Stops once the queue is empty or the connection has finished; send restarts the loop
        // when new text arrives.
        if (self->outbox_.empty() || !self->open_) {
            self->writing_ = false;
        } else {
            self->write_next();
        }
    });
}

void Connection::ping() {
    if (!open_ || pinging_) return;
    pinging_ = true;
    ws_.async_ping({}, [self = shared_from_this()](beast::error_code ec) {
        self->pinging_ = false;
        if (ec) self->drop();
    });
}

void Connection::drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
}

void Connection::finish() {
    if (finished_) return;
    finished_ = true;
    open_ = false;
    drop();
    // This removes the map's reference; the Connection lives on through the handler that called
    // finish.
    server_.closed(id_);
}

// Stops the loop on SIGINT or SIGTERM; the sockets close as everything is released.
void stop_on_signals(net::signal_set& signals, net::io_context& io) {
    signals.async_wait([&io](beast::error_code ec, int) {
        // Stopping leaves pending handlers unrun; the sockets close as the calling function's
        // objects are destroyed on return.
        if (!ec) io.stop();
    });
}

}  // namespace

// Signals are caught before listening, and the port is announced only once the socket listens, so
// a reader of the port can connect at once. Returns 1 on a setup failure and 0 after a signal
// stops the loop.
int run_signal_server(const ServerOptions& options, SignalRegistry& registry) {
    net::io_context io(1);
    net::signal_set signals(io, SIGINT, SIGTERM);
    stop_on_signals(signals, io);
    auto acceptor = open_listener(io, options);
    if (!acceptor) {
        std::fprintf(stderr, "nelvora-signal-server: %s\n", acceptor.error().display().c_str());
        return 1;
    }
    if (auto st = announce(options, *acceptor); !st) {
        std::fprintf(stderr, "nelvora-signal-server: %s\n", st.error().display().c_str());
        return 1;
    }
    Server server(io, std::move(*acceptor), options, registry);
    server.start();
    io.run();
    return 0;
}

int run_stall_server(const ServerOptions& options) {
    net::io_context io(1);
    net::signal_set signals(io, SIGINT, SIGTERM);
    stop_on_signals(signals, io);
    auto acceptor = open_listener(io, options);
    if (!acceptor) {
        std::fprintf(stderr, "nelvora-signal-server: %s\n", acceptor.error().display().c_str());
        return 1;
    }
    if (auto st = announce(options, *acceptor); !st) {
        std::fprintf(stderr, "nelvora-signal-server: %s\n", st.error().display().c_str());
        return 1;
    }
    // Accepted sockets stay open but are never read or answered, so clients hang in the WebSocket
    // handshake.
    std::deque<tcp::socket> held;
    net::steady_timer retry(io);
    // The lambdas capture locals by reference; they stay valid because io.run returns before this
    // function does.
    std::function<void()> accept_next = [&] {
        acceptor->async_accept([&](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted) return;
            if (ec) {
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([&](beast::error_code e) {
                    if (!e) accept_next();
                });
                return;
            }
            held.push_back(std::move(socket));
            if (held.size() > max_stalled) held.pop_front();
            accept_next();
        });
    };
    accept_next();
    io.run();
    return 0;
}

}  // namespace nelvora::testsupport
