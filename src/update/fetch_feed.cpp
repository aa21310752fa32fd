/*
 * Tries each feed address in turn with one agent and keeps the last failure as the cause of the
 * final error. `feed_server` reuses this fetch and keeps only a WebSocket server address.
 */
#include "update/fetch_feed.h"

#include "update/update_site.h"

namespace nelvora {

Result<protocol::Feed> fetch_feed_from(HttpAgent& agent, const std::vector<std::string>& urls) {
    Error last("no update feed configured");
    for (const auto& url : urls) {
        auto body = agent.get_text(url, FEED_BODY_LIMIT);
        if (!body) {
            last = body.error();
            continue;
        }
        auto feed = protocol::read_feed(*body);
        if (!feed) {
            // A body that arrives but does not parse counts as that address failing, and the next
            // address is tried.
            last = Error("json: " + feed.error().display());
            continue;
        }
        return std::move(*feed);
    }
    return std::move(last).context("could not reach the update server");
}

Result<protocol::Feed> fetch_feed(HttpAgent& agent) { return fetch_feed_from(agent, feed_urls()); }

std::optional<std::string> server_in_feed(const protocol::Feed& feed) {
    if (!feed.server) return std::nullopt;
    const std::string& server = *feed.server;
    // Any other scheme, https among them, gives nothing rather than being converted.
    if (server.starts_with("ws://") || server.starts_with("wss://")) return server;
    return std::nullopt;
}

std::optional<std::string> feed_server() {
    HttpAgent agent = http_agent();
    auto feed = fetch_feed(agent);
    if (!feed) return std::nullopt;
    return server_in_feed(*feed);
}

}  // namespace nelvora
