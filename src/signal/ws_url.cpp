#include "signal/ws_url.h"

#include <charconv>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace nelvora {

namespace {

Error url_error(std::string cause) { return Error(std::move(cause)).context("URL error"); }

}  // namespace

Result<WsUrl> parse_ws_url(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return url_error("malformed URL (" + parsed.error().message() + ")");
    const boost::urls::url_view& url = *parsed;

    WsUrl out;
    if (url.scheme() == "ws") {
        out.secure = false;
    } else if (url.scheme() == "wss") {
        out.secure = true;
    } else {
        return url_error("unsupported URL scheme \"" + std::string(url.scheme()) + "\"");
    }

    using boost::urls::host_type;
    // Boost.URL 1.81 reads "ws://h:8x" as port 8 and path "x"; after an authority a path must
    // start with "/", so such text is malformed.
    if (url.has_authority() && !url.encoded_path().empty() && !url.encoded_path().starts_with('/')) {
        return url_error("malformed URL (bad host or port)");
    }
    if (!url.has_authority() || url.host_address().empty()) return url_error("no host name in the URL");
    if (url.host_type() == host_type::ipvfuture) return url_error("unsupported host address");
    out.host = url.host_address();
    out.host_is_ip = url.host_type() == host_type::ipv4 || url.host_type() == host_type::ipv6;

    out.port = out.secure ? 443 : 80;
    // An empty port ("ws://h:/") means the default, as for any URL.
    if (url.has_port() && !url.port().empty()) {
        std::string_view digits = url.port();
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) {
            return url_error("invalid port number");
        }
        out.port = static_cast<std::uint16_t>(value);
    }
    out.host_field = url.encoded_host_and_port();
    if (out.host_field.ends_with(':')) out.host_field.pop_back();

    // Built whole rather than assigned over: GCC 12 at -O3 sees a false overlap (-Wrestrict)
    // in a string assigned twice.
    const std::string_view path = url.encoded_path();
    out.target = std::string(path.empty() ? std::string_view("/") : path);
    if (url.has_query()) {
        out.target += '?';
        out.target += url.encoded_query();
    }
    return out;
}

}  // namespace nelvora
