#pragma once
// The viewer's side of key frames. A picture built on a lost packet stays broken until the
// next key frame, and the host sends one only when asked (or seldom on its own): so whenever
// the decoder has no key frame to build on, the viewer asks, and asks again at a bounded rate
// until one arrives. A packet lost shows as a gap in the RTP sequence numbers, or as a frame
// whose last packet never came; silence after a whole frame is a still screen and asks nothing.

#include <gst/gst.h>

#include <chrono>

namespace nelvora {

// How soon a viewer without a key frame asks again. The host's RTP session drops a request
// within two round trips of its last one, and the host answers one per KEY_FRAME_INTERVAL.
// While losses go on (a link that is full rather than noisy), each wait doubles up to
// KEY_REQUEST_LONGEST, since every key frame asked for fills the link further; a stretch of
// LOSS_FREE_SPAN without a loss brings it back to KEY_REQUEST_EVERY.
inline constexpr std::chrono::milliseconds KEY_REQUEST_EVERY{400};
inline constexpr std::chrono::milliseconds KEY_REQUEST_LONGEST{2000};
inline constexpr std::chrono::milliseconds LOSS_FREE_SPAN{2000};
// How long a frame may wait for its last packet before the packet counts as lost.
inline constexpr std::chrono::milliseconds FRAME_TAIL_WAIT{300};

// Watches the H.264 RTP packets leaving `pad` (webrtcbin's video pad, after its jitter buffer)
// and sends the key-frame requests upstream through it, as the decoder's own would travel.
// The watch lives as long as the pad.
void watch_key_frames(GstPad* pad);

}  // namespace nelvora
