#pragma once
// Ending every session when the engine stops.

namespace nelvora {

struct Engine;

// Each session hears PeerMsg::Bye without a reason, as Disconnect sends it, then every peer's
// channels start closing together, then each session ends as it would on its own (the
// outgoing one with an empty reason), so the far sides learn of the end at once.
void end_every_session(Engine& engine);

}  // namespace nelvora
