/*
 * Turns a Boost error code from the socket, TLS, HTTP or WebSocket layer into a one-line `Error`
 * by its category: the library's message is the cause and a kind such as "TLS error", "WebSocket
 * protocol error", "HTTP format error" or "IO error" is the context. A few codes get their own
 * wording. `ws_http_status_error` builds the cause from a status and reason.
 */
#include "signal/ws_error.h"

#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace nelvora {

namespace {

// For example a refused connection gives "Connection refused" with the context "IO error".
Error with_kind(const char* kind, const boost::system::error_code& ec) {
    return Error(ec.message()).context(kind);
}

}  // namespace

Error ws_error(const boost::system::error_code& ec) {
    namespace websocket = boost::beast::websocket;
    namespace http = boost::beast::http;
    const auto& category = ec.category();

    // Two categories: OpenSSL's errors and the SSL stream's own, such as a truncated stream.
    if (category == boost::asio::error::get_ssl_category() || category == boost::asio::ssl::error::get_stream_category()) {
        return with_kind("TLS error", ec);
    }
    // The category is taken from a sample code of that library.
    if (category == websocket::make_error_code(websocket::error::closed).category()) {
        // A finished close handshake is not a fault and gets no kind.
        if (ec == websocket::error::closed) return Error("Connection closed normally");
        if (ec == websocket::error::buffer_overflow || ec == websocket::error::message_too_big) {
            return with_kind("Space limit exceeded", ec);
        }
        if (ec == websocket::error::bad_frame_payload || ec == websocket::error::bad_close_payload) {
            return with_kind("UTF-8 encoding error", ec);
        }
        return with_kind("WebSocket protocol error", ec);
    }
    // Beast's HTTP codes, seen while reading the upgrade answer.
    if (category == http::make_error_code(http::error::end_of_stream).category()) {
        // The server hung up before its upgrade answer was complete.
        if (ec == http::error::end_of_stream || ec == http::error::partial_message) {
            return Error("handshake not finished").context("WebSocket protocol error");
        }
        if (ec == http::error::buffer_overflow || ec == http::error::header_limit || ec == http::error::body_limit) {
            return with_kind("Space limit exceeded", ec);
        }
        return with_kind("HTTP format error", ec);
    }
    return with_kind("IO error", ec);
}

// 403 with reason "Forbidden" gives "403 Forbidden"; with an empty reason, just "403".
Error ws_http_status_error(unsigned status, std::string_view reason) {
    std::string cause = std::to_string(status);
    if (!reason.empty()) {
        cause += ' ';
        cause += reason;
    }
    return Error(std::move(cause)).context("HTTP error");
}

}  // namespace nelvora
