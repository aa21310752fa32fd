// wss:// against a local TLS server whose certificate the test trusts (or not) through
// SSL_CERT_FILE, which OpenSSL's default verify paths honour.

#include "signal/signal_link.h"

#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "signal/link_harness.h"
#include "signal/test_cert.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nelvora::test {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts TLS WebSocket connections and keeps the first text and the server name of each.
class TlsServer {
public:
    explicit TlsServer(const TestCert& cert) : tls_(asio::ssl::context::tls_server), acceptor_(io_) {
        tls_.use_certificate_chain(asio::buffer(cert.cert_pem));
        tls_.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~TlsServer() {
        io_.stop();
        thread_.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<std::string> server_names() const {
        std::lock_guard lock(mutex_);
        return server_names_;
    }

private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        websocket::stream<asio::ssl::stream<tcp::socket>> ws(std::move(socket), tls_);
        boost::system::error_code ec;
        co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                 asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        const char* name = SSL_get_servername(ws.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name);
        {
            std::lock_guard lock(mutex_);
            server_names_.push_back(name ? name : "");
        }
        co_await ws.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        boost::beast::flat_buffer in;
        while (!ec) {
            co_await ws.async_read(in, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
            std::lock_guard lock(mutex_);
            texts_.push_back(boost::beast::buffers_to_string(in.data()));
            in.consume(in.size());
        }
    }

    asio::io_context io_;
    asio::ssl::context tls_;
    tcp::acceptor acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::string> server_names_;
    std::thread thread_;
};

struct TlsCase {
    std::string name;
    std::string served_names;   // subjectAltName of the server's certificate
    bool trusted;               // the server's own certificate is the trusted one
    std::string host;           // as written in the URL
    std::string failure;        // empty: the link registers; else the reason
    std::string sent_name;      // the server name the server saw, when it registers
    friend void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }
};

class SignalTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(SignalTls, ChecksTheCertificateAndTheHostName) {
    const TlsCase& param = GetParam();
    TestCert served = make_self_signed(param.served_names);
    TlsServer server(served);

    testing::TempDir dir;
    auto roots = dir.path() / "roots.pem";
    std::ofstream(roots) << (param.trusted ? served : make_self_signed("DNS:localhost")).cert_pem;
    testing::ScopedEnv env;
    env.set("SSL_CERT_FILE", roots.string());
    env.set("SSL_CERT_DIR", dir.path().string());  // no system roots either

    boost::asio::io_context io;
    EventLog events;
    auto url = "wss://" + param.host + ":" + std::to_string(server.port()) + "/signal";
    auto link = SignalLink::start(io.get_executor(), url, "tls-key", events.post(), quick_timing());

    if (param.failure.empty()) {
        ASSERT_TRUE(run_until(io, [&] { return !server.texts().empty(); }, 3s)) << ::testing::PrintToString(events.reasons());
        EXPECT_EQ(server.texts()[0], R"({"type":"register","key":"tls-key"})");
        EXPECT_EQ(server.server_names(), std::vector<std::string>{param.sent_name});
        EXPECT_TRUE(events.reasons().empty());
    } else {
        ASSERT_TRUE(run_until(io, [&] { return !events.reasons().empty(); }, 3s));
        EXPECT_EQ(events.reasons()[0], param.failure);
        EXPECT_TRUE(server.texts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalTls,
    ::testing::Values(
        TlsCase{"TrustedName", "DNS:localhost", true, "localhost", "", "localhost"},
        TlsCase{"TrustedAddressSendsNoServerName", "IP:127.0.0.1", true, "127.0.0.1", "", ""},
        TlsCase{"UnknownIssuer", "DNS:localhost", false, "localhost",
                "TLS error: certificate verify failed (SSL routines): self-signed certificate"},
        TlsCase{"OtherName", "DNS:other.example", true, "localhost",
                "TLS error: certificate verify failed (SSL routines): hostname mismatch"},
        TlsCase{"OtherAddress", "IP:127.0.0.2", true, "127.0.0.1",
                "TLS error: certificate verify failed (SSL routines): IP address mismatch"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nelvora::test
