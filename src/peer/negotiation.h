#pragma once
// The offer/answer exchange on webrtcbin, as it happens: the host offers once, the viewer answers.

#include <gst/gst.h>

#include <memory>

#include "shared/peer_event.h"

namespace nelvora {

struct OfferGate;

// Host: the first "on-negotiation-needed" makes the one offer; later ones are ignored. webrtcbin
// may ask while the peer is still being built, before it has its channels: such an ask waits for
// allow_offer, which the builder calls once the peer is whole.
std::shared_ptr<OfferGate> connect_negotiation_needed(GstElement* webrtcbin, const PeerCallback& callback);
void allow_offer(GstElement* webrtcbin, OfferGate& gate);

}  // namespace nelvora
