#pragma once
// Reading the update feed, and the signalling server it names.

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "protocol/feed.h"
#include "update/http_agent.h"

namespace nelvora {

inline constexpr std::size_t FEED_BODY_LIMIT = 10'485'760;

// The first feed that one of `urls` gives, tried in order; else "could not reach the update
// server" with the last failure as its cause ("no update feed configured" when there is no url).
Result<protocol::Feed> fetch_feed_from(HttpAgent& agent, const std::vector<std::string>& urls);

// `fetch_feed_from` over this build's feed addresses.
Result<protocol::Feed> fetch_feed(HttpAgent& agent);

// The feed's server when it begins with "ws://" or "wss://", exactly as written.
std::optional<std::string> server_in_feed(const protocol::Feed& feed);

// Fetches the feed with an agent of its own and gives its WebSocket server; nothing on any
// failure. Blocks: for a worker thread.
std::optional<std::string> feed_server();

}  // namespace nelvora
