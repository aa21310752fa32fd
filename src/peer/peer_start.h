#pragma once
// What both roles start with: a pipeline, the event gate and webrtcbin with its ICE servers.

#include <vector>

#include "core/result.h"
#include "peer/peer.h"

namespace nelvora {

// Fills `peer.pipeline`, `peer.gate` and `peer.webrtcbin` (bundle-policy max-bundle, the ICE
// servers applied) and routes `callback` through the gate. Not yet added to the pipeline.
Status start_peer(Peer& peer, PeerCallback& callback, const std::vector<protocol::IceServer>& ice_servers);

}  // namespace nelvora
