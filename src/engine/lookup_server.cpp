/*
 * Turns the feed's optional server URL into a ServerFound engine event, moving the string into it.
 */
#include "engine/lookup_server.h"

#include "update/fetch_feed.h"

namespace nelvora {

void lookup_server(Sender<EngineEvent> events) {
    if (auto url = feed_server()) events.send(engine_event::ServerFound{std::move(*url)});
}

}  // namespace nelvora
