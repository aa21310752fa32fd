#pragma once
// One-line texts for what goes wrong on the WebSocket link, by the kind of fault:
// "IO error: Connection refused", "TLS error: ...", "WebSocket protocol error: ..." and so on.

#include <boost/system/error_code.hpp>

#include "core/error.h"

namespace nelvora {

// An error of the socket, TLS, HTTP or WebSocket layer with its library cause text.
Error ws_error(const boost::system::error_code& ec);

// The server answered the upgrade request with another status than 101.
Error ws_http_status_error(unsigned status, std::string_view reason);

}  // namespace nelvora
