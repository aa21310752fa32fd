#pragma once
// Ends a connection whose far side has gone quiet. Whatever arrives over the connection (video,
// its reports, channel traffic, the DTLS handshake) shows the far side is still there; after
// `consent_limit` without a packet the peer reports PeerEvent::Failed. The ICE agent's keep-alives
// come only every 25 s and its answered ones give up after a few lost retries, which notices a
// vanished peer late and yet can end a connection over a short outage; the agent keeps plain ones.
// Its consent checks (RFC 7675, which webrtcbin leaves off) expire 10 s after the last answer in
// the libnice this runs on, so they too would end a session over a 10 s outage. A link cut one
// way only leaves one side hearing nothing: that side ends here and says Bye on the way out, which
// the open direction carries to the other (see the sessions' handling of PeerEvent::Failed).

#include <gst/gst.h>

#include <chrono>

#include "shared/peer_event.h"

namespace nelvora {

// Long enough to outlast a 10 s outage plus the longest normal gap between packets (a peer
// that only receives sends its receiver reports 2.5 to 7.5 s apart), short enough that a
// vanished peer is gone well within 30 s.
inline constexpr std::chrono::seconds consent_limit{22};

// Watches every packet the pipeline's ICE sources receive; the watch lives as long as the pipeline.
// Counting starts with the first video packet or report received or sent: until the picture flows
// (proof, approval) both sides may rightly say nothing for long, and the session's own limits apply.
void watch_consent(GstElement* pipeline, const PeerCallback& callback);

}  // namespace nelvora
