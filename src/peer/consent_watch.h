#pragma once
// Ends a connection whose far side has gone quiet. Whatever arrives over the connection (video,
// its reports, channel traffic, the DTLS handshake) shows the far side is still there; after
// `consent_limit` without a packet the peer reports PeerEvent::Failed. The ICE agent's keep-alives
// come only every 25 s and its answered ones give up after a few lost retries, which notices a
// vanished peer late and yet can end a connection over a short outage; the agent keeps plain ones.

#include <gst/gst.h>

#include <chrono>

#include "shared/peer_event.h"

namespace nelvora {

// Long enough to outlast a 10 s outage plus the longest normal gap between packets (a peer
// that only receives sends its receiver reports 2.5 to 7.5 s apart), short enough that a
// vanished peer is gone well within 30 s.
inline constexpr std::chrono::seconds consent_limit{22};

// Watches every packet the pipeline's ICE sources receive; the watch lives as long as the pipeline.
// Counting starts with the first video packet or report: until the picture flows (proof, approval)
// both sides may rightly say nothing for long, and the session's own limits apply.
void watch_consent(GstElement* pipeline, const PeerCallback& callback);

}  // namespace nelvora
