/*
 * Flattens each server's one-or-many URL list into webrtcbin's STUN and TURN URIs, then sets them
 * on the element. TURN URIs carry the server's username and credential, percent-encoded, as the
 * userinfo part; servers whose URLs match neither scheme add nothing.
 */
#include "peer/ice_servers.h"

#include <variant>

namespace nelvora {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::vector<std::string> urls_of(const protocol::Urls& urls) {
    if (const auto* one = std::get_if<protocol::Urls::One>(&urls)) return {*one};
    return std::get<protocol::Urls::Many>(urls);
}

void add_url(IceUris& uris, const protocol::IceServer& server, std::string_view url) {
    constexpr std::string_view stun = "stun:";
    if (url.starts_with(stun)) {
        uris.stun_server = "stun://" + std::string(url.substr(stun.size()));
        return;
    }
    std::size_t colon = url.find(':');
    // A URL with no colon has no scheme and is dropped, as is any scheme but "turn" and "turns".
    if (colon == std::string_view::npos) return;
    std::string_view scheme = url.substr(0, colon);
    if (scheme != "turn" && scheme != "turns") return;
    uris.turn_servers.push_back(std::string(scheme) + "://" + percent_encode(server.username.value_or("")) + ":" +
                                percent_encode(server.credential.value_or("")) + "@" +
                                std::string(url.substr(colon + 1)));
}

}  // namespace

IceUris ice_uris(const std::vector<protocol::IceServer>& servers) {
    IceUris uris;
    for (const protocol::IceServer& server : servers) {
        for (const std::string& url : urls_of(server.urls)) add_url(uris, server, url);
    }
    return uris;
}

void apply_ice_servers(GstElement* webrtcbin, const std::vector<protocol::IceServer>& servers) {
    IceUris uris = ice_uris(servers);
    if (uris.stun_server) g_object_set(webrtcbin, "stun-server", uris.stun_server->c_str(), nullptr);
    for (const std::string& turn : uris.turn_servers) {
        gboolean added = FALSE;  // webrtcbin refuses what it cannot parse; nothing to do about it here
        g_signal_emit_by_name(webrtcbin, "add-turn-server", turn.c_str(), &added);
    }
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Reading the byte as unsigned keeps bytes above 0x7F from indexing `hex` with a negative
        // value.
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High nibble then low nibble: '@' (0x40) gives "%40", byte 0xE9 gives "%E9".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace nelvora
