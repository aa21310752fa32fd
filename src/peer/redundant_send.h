#pragma once
// The few small datagrams a session cannot do without go out twice. The transports' own
// retransmission is slow to start and backs off: the DTLS handshake waits 1 s and then twice
// as long per lost flight, the SCTP association's first packets 3 s. On a lossy link a start
// would take tens of seconds, or outlast the controller's time-out. A second copy turns a 10 %
// loss into 1 % for the handshake, the channels' opening and control messages, and the RTCP
// feedback (key-frame requests, NACKs). Media and bulk data go once: their copies would double
// the bandwidth, and they have their own repair.

#include <gst/gst.h>

#include <cstddef>

namespace nelvora {

// A datagram larger than this goes once, whatever it carries (handshake records aside).
inline constexpr std::size_t REDUNDANT_MAX_BYTES = 600;

// Whether a datagram of these leading bytes and size is sent twice.
bool send_twice(const unsigned char* bytes, std::size_t size);

// Sends the datagrams send_twice picks out twice through every ICE sink webrtcbin adds to
// pipeline.
void send_control_twice(GstElement* pipeline);

}  // namespace nelvora
