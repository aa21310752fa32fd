/*
 * Runs one WebSocket connection on a single executor. `connect` parses the URL, prepares TLS for
 * "wss" and spawns a coroutine that resolves, opens TCP, runs the TLS handshake and then the
 * upgrade, and stores the outcome in `connect_result_`. `send_text` and `receive` each start one
 * asynchronous operation; their outcomes go to `send_result_` or the `items_` queue, and every
 * stored outcome calls `wake_`. Each completion handler holds a `shared_ptr` to the client and
 * checks `released_` first, so after `release` nothing is stored or reported.
 */
#include "signal/ws_client.h"

#include <exception>
#include <type_traits>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "signal/ws_error.h"
#include "signal/ws_url.h"

namespace nelvora {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// The usual wording for an operation on a link that is not, or no longer, open.
Error closed_link_error() { return Error("Trying to work with closed connection"); }

// The host-name check of Asio, which also records why it refused, so the error can say so.
struct CheckHostName {
    // Asio's verifier, built for the URL's host.
    asio::ssl::host_name_verification check;
    // Chooses which OpenSSL error code a refusal records.
    bool host_is_ip;
    bool operator()(bool preverified, asio::ssl::verify_context& ctx) const {
        bool ok = check(preverified, ctx);
        // The code is only overwritten when the chain itself verified; a chain failure keeps its
        // own, earlier error code.
        if (!ok && preverified) {
            X509_STORE_CTX_set_error(ctx.native_handle(),
                                     host_is_ip ? X509_V_ERR_IP_ADDRESS_MISMATCH : X509_V_ERR_HOSTNAME_MISMATCH);
        }
        return ok;
    }
};

// Reads the verify result that OpenSSL kept on the connection. A failure outside the SSL category,
// or with a certificate that verified, gets the generic text; otherwise the text is OpenSSL's
// reason, with the library message and "TLS error" as context.
Error tls_handshake_error(const error_code& ec, SSL* ssl) {
    long verify = SSL_get_verify_result(ssl);
    if (ec.category() != asio::error::get_ssl_category() || verify == X509_V_OK) return ws_error(ec);
    return Error(X509_verify_cert_error_string(verify)).context(ec.message()).context("TLS error");
}

}  // namespace

// The constructor is private because `connect` and the handlers call `shared_from_this`, which
// only works on a client owned by a `shared_ptr`.
std::shared_ptr<WsClient> WsClient::create(asio::any_io_executor ex, std::function<void()> wake) {
    return std::shared_ptr<WsClient>(new WsClient(std::move(ex), std::move(wake)));
}

WsClient::WsClient(asio::any_io_executor ex, std::function<void()> wake)
    : ex_(ex), wake_(std::move(wake)), resolver_(ex) {}

// A bad URL is reported through `finish_connect`, the same path as a network failure, so the
// caller has one place to look.
void WsClient::connect(std::string url_text) {
    auto url = parse_ws_url(url_text);
    if (!url) {
        finish_connect(url.error());
        return;
    }
    if (url->secure) {
        // The context is created before the stream, which keeps a reference to it.
        tls_.emplace(asio::ssl::context::tls_client);
        tls_->set_verify_mode(asio::ssl::verify_peer);
        error_code ignored;  // without default paths every certificate fails, which reports itself
        tls_->set_default_verify_paths(ignored);
        // The variant's alternative chosen here is the one `connect_steps` is instantiated for, so
        // its `std::get` finds it.
        auto& ws = ws_.emplace<TlsWs>(ex_, *tls_);
        auto& tls = ws.next_layer();
        // Server-name indication is for names only; an address literal is never sent.
        if (!url->host_is_ip) SSL_set_tlsext_host_name(tls.native_handle(), url->host.c_str());
        // Replaces the default verification callback, so the host name is checked on top of the
        // chain.
        tls.set_verify_callback(CheckHostName{asio::ssl::host_name_verification(url->host), url->host_is_ip});
        // Detached: the coroutine's copy of `self` keeps the client alive until its last step.
        asio::co_spawn(ex_, connect_steps<TlsWs>(shared_from_this(), url->host, url->port, url->host_field, url->target),
                       asio::detached);
    } else {
        ws_.emplace<PlainWs>(ex_);
        asio::co_spawn(ex_,
                       connect_steps<PlainWs>(shared_from_this(), url->host, url->port, url->host_field, url->target),
                       asio::detached);
    }
}

template <class Ws>
asio::awaitable<void> WsClient::connect_steps(std::shared_ptr<WsClient> self, std::string host, std::uint16_t port,
                                              std::string host_field, std::string target) {
    // After each step: a released client has been given up on, so nothing more is done or kept.
    try {
        error_code ec;
        const std::string service = std::to_string(port);
        auto endpoints = co_await self->resolver_.async_resolve(host, service,
                                                               asio::redirect_error(asio::use_awaitable, ec));
        // `released_` is checked before `ec` because `release` cancels the resolver and closes the
        // socket, and the errors that causes must not be reported.
        if (self->released_) co_return;
        if (ec) co_return self->finish_connect(ws_error(ec));

        Ws& ws = std::get<Ws>(self->ws_);
        co_await asio::async_connect(beast::get_lowest_layer(ws), endpoints,
                                     asio::redirect_error(asio::use_awaitable, ec));
        if (self->released_) co_return;
        if (ec) co_return self->finish_connect(ws_error(ec));

        // Only the TLS stream has a handshake layer; the plain stream's instantiation leaves this
        // step out.
        if constexpr (std::is_same_v<Ws, TlsWs>) {
            co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                                     asio::redirect_error(asio::use_awaitable, ec));
            if (self->released_) co_return;
            if (ec) co_return self->finish_connect(tls_handshake_error(ec, ws.next_layer().native_handle()));
        }

        // The link's own time-outs and pings are the caller's business, not the library's.
        ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(),
                                                      false});
        // Kept so that a declined upgrade can report the server's status line.
        websocket::response_type response;
        co_await ws.async_handshake(response, host_field, target, asio::redirect_error(asio::use_awaitable, ec));
        if (self->released_) co_return;
        // For example a 403 answer with reason "Forbidden" becomes the cause "403 Forbidden" under
        // "HTTP error".
        if (ec == websocket::error::upgrade_declined) {
            co_return self->finish_connect(ws_http_status_error(response.result_int(), response.reason()));
        }
        if (ec) co_return self->finish_connect(ws_error(ec));

        // A raw pointer, since a `shared_ptr` stored in a callback that the client itself holds
        // would keep the client alive forever.
        WsClient* client = self.get();  // the stream that holds the callback lives inside the client
        // Control frames show up while a read is in progress and are queued as items. A Close here
        // sets `ended_`, which silences the read error that follows.
        ws.control_callback([client](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping) client->push(ws_item::Ping{});
            if (kind == websocket::frame_type::pong) client->push(ws_item::Pong{});
            if (kind == websocket::frame_type::close) client->push(ws_item::Close{});
        });
        self->finish_connect(ok_status());
    } catch (const std::exception& e) {
        if (!self->released_) self->finish_connect(Error(e.what()).context("IO error"));
    }
}

void WsClient::finish_connect(Status result) {
    connect_result_ = std::move(result);
    if (wake_) wake_();
}

// The old result is cleared first so the caller waits for this message's outcome. Without a
// successful connect the closed-link error is stored and `wake_` is called at once.
void WsClient::send_text(std::string text) {
    send_result_.reset();
    if (released_ || !connect_result_ || !connect_result_->ok()) {
        send_result_ = Status(closed_link_error());
        if (wake_) wake_();
        return;
    }
    // `async_write` refers to this buffer until it completes, so the text must live in the client.
    out_ = std::move(text);
    std::visit(
        [&](auto& ws) {
            // The monostate alternative has no stream, but `visit` must compile for it.
            if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                // Sends the message as a text frame rather than binary.
                ws.text(true);
                ws.async_write(asio::buffer(out_), [self = shared_from_this()](const error_code& ec, std::size_t) {
                    if (self->released_) return;
                    self->send_result_ = ec ? Status(ws_error(ec)) : ok_status();
                    if (self->wake_) self->wake_();
                });
            }
        },
        ws_);
}

// `reading_` keeps to one read at a time; `ended_` stops reads once a terminal item was produced.
void WsClient::receive() {
    if (reading_ || ended_ || released_) return;
    if (!connect_result_ || !connect_result_->ok()) {
        // The Failed item also sets `ended_`, so later calls return at once.
        push(ws_item::Failed{closed_link_error().display()});
        return;
    }
    reading_ = true;
    std::visit(
        [&](auto& ws) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                ws.async_read(in_, [self = shared_from_this()](const error_code& ec, std::size_t) {
                    self->on_read(ec);
                });
            }
        },
        ws_);
}

void WsClient::on_read(const error_code& ec) {
    // Cleared first, so a `receive` started by the wake inside `push` is accepted.
    reading_ = false;
    if (released_) return;
    if (!ec) {
        // Whether the message just read arrived as text frames.
        bool text = std::visit(
            [](auto& ws) {
                if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                    return false;
                } else {
                    return ws.got_text();
                }
            },
            ws_);
        if (text) {
            push(ws_item::Text{beast::buffers_to_string(in_.data())});
        } else {
            // The payload of a binary message is not kept.
            push(ws_item::Binary{});
        }
        // Empties the buffer so the next message does not append to this one.
        in_.consume(in_.size());
        return;
    }
    if (ended_) return;  // the close message was reported when it came in
    // Reached only when the control callback produced no Close item.
    if (ec == websocket::error::closed) {
        push(ws_item::Close{});
    } else if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
        // A TLS server that just drops the TCP connection has still ended the stream.
        push(ws_item::End{});
    } else {
        // Any other error ends the link, with its one-line text.
        push(ws_item::Failed{ws_error(ec).display()});
    }
}

// Close, End and Failed are terminal: at most one of them is queued and nothing follows it. For
// example, a Close from the control callback followed by the read's `closed` error queues one
// Close.
void WsClient::push(WsItem item) {
    if (released_ || ended_) return;
    if (std::holds_alternative<ws_item::Close>(item) || std::holds_alternative<ws_item::End>(item) ||
        std::holds_alternative<ws_item::Failed>(item)) {
        ended_ = true;
    }
    items_.push_back(std::move(item));
    if (wake_) wake_();
}

// Items come out in the order they were pushed.
std::optional<WsItem> WsClient::take_item() {
    if (items_.empty()) return std::nullopt;
    WsItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

// A second call does nothing. Cancelling the resolver and closing the lowest layer makes any
// pending resolve, connect, handshake, read or write finish with an error, and each of those
// handlers returns on `released_`.
void WsClient::release() {
    if (released_) return;
    released_ = true;
    resolver_.cancel();
    error_code ignored;
    std::visit(
        [&](auto& ws) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
                beast::get_lowest_layer(ws).close(ignored);
            }
        },
        ws_);
}

}  // namespace nelvora
