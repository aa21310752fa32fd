#pragma once
// What both roles report about the connection itself: local candidates, its state, bus errors.

#include <gst/gst.h>

#include "shared/peer_event.h"

namespace nelvora {

// Connects "on-ice-candidate" and "notify::connection-state", and takes over the pipeline's bus:
// errors become PeerEvent::Failed and no message goes anywhere else.
void watch_peer_connection(GstElement* pipeline, GstElement* webrtcbin, const PeerCallback& callback);

}  // namespace nelvora
