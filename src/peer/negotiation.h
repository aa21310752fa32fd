#pragma once
// The offer/answer exchange on webrtcbin, as it happens: the host offers once, the viewer answers.

#include <gst/gst.h>

#include "shared/peer_event.h"

namespace nelvora {

// Host: the first "on-negotiation-needed" makes the one offer; later ones are ignored.
void connect_negotiation_needed(GstElement* webrtcbin, const PeerCallback& callback);

}  // namespace nelvora
