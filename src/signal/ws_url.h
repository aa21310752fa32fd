#pragma once
// A ws:// or wss:// server address, split into what a connection attempt needs.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace nelvora {

struct WsUrl {
    bool secure = false;     // "wss"
    std::string host;        // for name resolution, TLS name and certificate check: no brackets, decoded
    bool host_is_ip = false;
    std::uint16_t port = 0;  // 80 or 443 unless the URL names one
    std::string host_field;  // the Host header: host as written, with ":port" when the URL has one
    std::string target;      // path and query as written; "/" when the path is empty
};

// Only the schemes "ws" and "wss", exactly as written (lower case). Errors read "URL error: ...".
Result<WsUrl> parse_ws_url(std::string_view text);

}  // namespace nelvora
