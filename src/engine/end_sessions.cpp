/*
 * Sends every bye before ending any session, so all far sides hear first. Host IDs are copied out
 * because end_host_session may change engine.hosts during the second loop.
 */
#include "engine/end_sessions.h"

#include <string>
#include <vector>

#include "engine/engine_state.h"

namespace nelvora {

void end_every_session(Engine& engine) {
    const protocol::PeerMsg bye = protocol::peer_msg::Bye{};
    std::vector<std::string> hosts;
    for (const auto& [id, session] : engine.hosts) {
        engine.send_to_peer(session.peer, bye);
        hosts.push_back(id);
    }
    const Peer* outgoing = engine.outgoing && engine.outgoing->peer ? &*engine.outgoing->peer : nullptr;
    if (outgoing) engine.send_to_peer(*outgoing, bye);

    for (const std::string& id : hosts) end_host_session(engine, id, Closing::AfterBye);
    // Without an outgoing peer no bye was sent, so it closes at once.
    end_outgoing(engine, "", outgoing ? Closing::AfterBye : Closing::Now);
}

}  // namespace nelvora
