#pragma once
// One-time costs of the first session, paid ahead of it on a background thread: loading the
// plug-ins a connection needs, making the process's DTLS certificate, loading the H.264 decoder.

namespace nelvora {

// The plug-ins of webrtcbin and the DTLS certificate every peer of this process shares. Both
// roles need them; the engine runs this on a pool thread when it starts.
void warm_up_peers();

// The RTP depayloader, the parser and the decoder decodebin will choose for H.264, and the
// display branch's elements. Run on a pool thread when an outgoing session begins.
void warm_up_decoder();

}  // namespace nelvora
