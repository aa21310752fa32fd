#pragma once
// One-time costs of the first session, paid ahead of it on a background thread: loading the
// plug-ins a connection needs, making the process's DTLS certificate, loading the H.264 decoder.

#include <functional>

namespace nelvora {

// The DTLS certificate every peer of this process shares, and the DTLS plug-in's own one, which
// the plug-in makes (on an RSA key: slowly, unless an RsaKeyAhead has one ready) for its first
// element even though each then takes ours. Both roles need them; the engine runs this on a pool thread as the first thing of its
// start. `plugin_loaded` runs once the DTLS plug-in is in, before its certificate is made:
// GStreamer loads one plug-in at a time, so other plug-ins loaded from the start (warm_up_peers)
// would make the certificate wait for them.
void warm_up_certificate(const std::function<void()>& plugin_loaded = {});

// The plug-ins of webrtcbin and of the elements it makes while it negotiates.
void warm_up_peers();

// The RTP depayloader, the parser and the decoder decodebin will choose for H.264, and the
// display branch's elements. Run on a pool thread once an outgoing session has sent its answer:
// the decoder's plug-in is large, and while it loads no other plug-in can, so it must not
// overlap the negotiation; the first video arrives well after the connection's checks.
void warm_up_decoder();

}  // namespace nelvora
