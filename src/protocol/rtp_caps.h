#pragma once
// The host's outgoing RTP stream: the caps of its appsrc and the SSRC the payloader stamps.

#include <cstdint>
#include <string>

namespace nelvora {

// One fixed SSRC for the screen stream. webrtcbin's RTP funnel routes the viewer's key-frame
// requests by SSRC, so the payloader and the appsrc caps must name the same one.
inline constexpr std::uint32_t RTP_SSRC = 0x4E564C31;

// The caps text of the host's appsrc: H.264, payload 96, constrained baseline, RTP_SSRC.
inline std::string host_rtp_caps() {
    return "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000,"
           "packetization-mode=(string)1,profile-level-id=(string)42e01f,ssrc=(uint)" +
           std::to_string(RTP_SSRC);
}

}  // namespace nelvora
