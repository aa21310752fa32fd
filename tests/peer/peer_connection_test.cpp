#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/gst_ptr.h"
#include "crypto/fingerprint.h"
#include "files/file_channel.h"
#include "peer/certificate_fingerprint.h"
#include "peer/consent_watch.h"
#include "peer/control_channel.h"
#include "peer/gst_element.h"
#include "peer/negotiation.h"
#include "peer/peer.h"
#include "peer/peer_teardown.h"
#include "peer_pair.h"
#include "protocol/peer_msg.h"
#include "protocol/rtp_caps.h"

namespace nelvora {
namespace {

using namespace std::chrono_literals;
using test::PeerPair;
using Side = PeerPair::Side;

std::string text_of(const protocol::PeerMsg& msg) {
    std::string text;
    protocol::write_peer_msg(msg, text);
    return text;
}

bool connected(const PeerPair& pair) {
    return pair.count<peer_event::ControlOpen>(Side::Host) > 0 &&
           pair.count<peer_event::ControlOpen>(Side::Viewer) > 0;
}

bool viewer_files_open(const PeerPair& pair) {
    std::lock_guard lock(pair.viewer->files->lock);
    return pair.viewer->files->channel && GstFileChannel(pair.viewer->files->channel.get()).is_open();
}

TEST(PeerConnection, NegotiatesCarriesControlAndVideoAndEndsOnClose) {
    PeerPair pair;
    ASSERT_TRUE(pair.built()) << pair.build_error;

    // Extra negotiation-needed signals must not make a second offer.
    g_signal_emit_by_name(pair.host->webrtcbin.get(), "on-negotiation-needed");
    g_signal_emit_by_name(pair.host->webrtcbin.get(), "on-negotiation-needed");
    // Not open yet: dropped, never delivered later.
    send_peer_msg(*pair.host, protocol::PeerMsg::Bye{"too early"});

    ASSERT_TRUE(pair.pump_until(
        [&] {
            std::lock_guard lock(pair.viewer->files->lock);
            return connected(pair) && pair.viewer->files->channel && pair.video_buffers > 10;
        },
        10s))
        << "control open: " << pair.count<peer_event::ControlOpen>(Side::Host) << "/"
        << pair.count<peer_event::ControlOpen>(Side::Viewer) << ", video buffers: " << pair.video_buffers;

    protocol::PeerMsg challenge = protocol::PeerMsg::Challenge{1, "bm9uY2U=", "c2FsdA=="};
    protocol::PeerMsg auth = protocol::PeerMsg::Auth{"cHJvb2Y="};
    send_peer_msg(*pair.host, challenge);
    send_peer_msg(*pair.viewer, auth);
    ASSERT_TRUE(pair.pump_until(
        [&] { return !pair.control_texts(Side::Viewer).empty() && !pair.control_texts(Side::Host).empty(); }, 5s))
        << "texts at the viewer: " << pair.control_texts(Side::Viewer).size()
        << ", at the host: " << pair.control_texts(Side::Host).size();
    EXPECT_EQ(pair.control_texts(Side::Viewer), std::vector<std::string>{text_of(challenge)});
    EXPECT_EQ(pair.control_texts(Side::Host), std::vector<std::string>{text_of(auth)});

    // A viewer's key-frame request travels as RTCP to the host and up to its appsrc. The host's
    // RTP session drops a request that comes within two round trips of the last one (the
    // decoder's own, at the start, on a loaded machine), so the viewer asks again until one lands.
    int before = pair.keyframe_requests;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    bool requested = false;
    while (!requested && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(pair.request_key_frame_from_viewer());
        requested = pair.pump_until([&] { return pair.keyframe_requests > before; }, 500ms);
    }
    EXPECT_TRUE(requested);

    // Once each, however many ways an opening shows.
    EXPECT_EQ(pair.count<peer_event::ControlOpen>(Side::Host), 1u);
    EXPECT_EQ(pair.count<peer_event::ControlOpen>(Side::Viewer), 1u);
    EXPECT_EQ(pair.count<peer_event::LocalSdp>(Side::Host), 1u);
    EXPECT_EQ(pair.count<peer_event::LocalSdp>(Side::Viewer), 1u);
    EXPECT_EQ(pair.count<peer_event::Failed>(Side::Host) + pair.count<peer_event::Failed>(Side::Viewer), 0u);

    pair.close_host();
    std::size_t host_events = pair.event_count(Side::Host);
    EXPECT_TRUE(pair.pump_until([&] { return pair.ended(Side::Viewer); }, 5s));
    // The owner dropped the host: its channels closing must not come back as events.
    pair.pump_until([] { return false; }, 200ms);
    EXPECT_EQ(pair.event_count(Side::Host), host_events);
}

// The setting that shortens the first picture's wait must reach the jitter buffer webrtcbin makes.
TEST(PeerConnection, TheViewersJitterBufferStartsOnARunOfPackets) {
    PeerPair pair;
    ASSERT_TRUE(pair.built()) << pair.build_error;
    ASSERT_TRUE(pair.pump_until([&] { return pair.video_buffers > 0; }, 10s));
    std::vector<guint> faststart;
    for (const auto& element : elements_within(pair.viewer->pipeline.get())) {
        if (factory_name(element.get()) != "rtpjitterbuffer") continue;
        guint packets = 0;
        g_object_get(element.get(), "faststart-min-packets", &packets, nullptr);
        faststart.push_back(packets);
    }
    EXPECT_EQ(faststart, std::vector<guint>{4u});
}

// The offer's video section must not wait on the appsrc's streaming thread: webrtcbin builds it
// from the transceiver's codec preferences when the appsrc has not yet pushed its caps.
TEST(PeerConnection, TheHostsTransceiverSendsOnlyWithNackAndTheAppsrcsCaps) {
    auto host = build_host_peer({}, [](const PeerEvent&) {}, [] {});
    ASSERT_TRUE(host) << host.error().display();
    GstWebRTCRTPTransceiver* raw = nullptr;
    g_signal_emit_by_name(host->webrtcbin.get(), "get-transceiver", 0, &raw);
    GstPtr<GstWebRTCRTPTransceiver> transceiver(raw);
    ASSERT_TRUE(transceiver);

    GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
    gboolean nack = FALSE;
    GstCaps* raw_preferences = nullptr;
    g_object_get(transceiver.get(), "direction", &direction, "do-nack", &nack, "codec-preferences", &raw_preferences,
                 nullptr);
    GstMiniPtr<GstCaps> preferences(raw_preferences);
    EXPECT_EQ(direction, GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY);
    EXPECT_TRUE(nack);
    GstMiniPtr<GstCaps> rtp(gst_caps_from_string(host_rtp_caps().c_str()));
    ASSERT_TRUE(preferences);
    GCharPtr text(gst_caps_to_string(preferences.get()));
    EXPECT_TRUE(gst_caps_is_equal(preferences.get(), rtp.get())) << text.get();
}

// webrtcbin may ask for negotiation before the host has made its channels; an offer made then
// would have no data section and the channels could never open.
TEST(PeerConnection, AnOfferAskedForBeforeThePeerIsWholeWaitsForItAndCarriesTheChannels) {
    GstPtr<GstElement> pipeline(gst_pipeline_new(nullptr));
    GstElement* webrtcbin = gst_element_factory_make("webrtcbin", nullptr);
    ASSERT_TRUE(pipeline && webrtcbin);
    gst_bin_add(GST_BIN(pipeline.get()), webrtcbin);
    std::mutex lock;
    std::vector<std::string> offers;
    auto gate = connect_negotiation_needed(webrtcbin, [&](const PeerEvent& e) {
        std::lock_guard guard(lock);
        if (auto* sdp = std::get_if<peer_event::LocalSdp>(&e)) offers.push_back(sdp->sdp);
    });
    auto offer_count = [&] {
        std::lock_guard guard(lock);
        return offers.size();
    };
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    g_signal_emit_by_name(webrtcbin, "on-negotiation-needed");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(offer_count(), 0u);

    GstWebRTCDataChannel* raw = nullptr;
    g_signal_emit_by_name(webrtcbin, "create-data-channel", "control", nullptr, &raw);
    GObjectPtr<GstWebRTCDataChannel> channel(raw);
    ASSERT_TRUE(channel);
    allow_offer(webrtcbin, *gate);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (offer_count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(offer_count(), 1u);
    const std::string offer = [&] {
        std::lock_guard guard(lock);
        return offers[0];
    }();
    EXPECT_NE(offer.find("m=application"), std::string::npos) << offer;

    g_signal_emit_by_name(webrtcbin, "on-negotiation-needed");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(offer_count(), 1u);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

// webrtcbin does not hold the DTLS certificate to the description's fingerprint; the peer
// shows the real one so its owner can.
TEST(PeerConnection, RemoteCertificateFingerprintShowsATamperedDescription) {
    PeerPair pair(/*tamper_offer=*/true);
    ASSERT_TRUE(pair.built()) << pair.build_error;
    ASSERT_TRUE(pair.pump_until([&] { return connected(pair); }, 10s));

    auto sent = sdp_fingerprint(pair.offer_sent);
    auto delivered = sdp_fingerprint(pair.offer_delivered);
    ASSERT_TRUE(sent && delivered);
    ASSERT_NE(*sent, *delivered);

    auto seen_by_viewer = remote_certificate_fingerprint(*pair.viewer);
    ASSERT_TRUE(seen_by_viewer);
    EXPECT_EQ(*seen_by_viewer, *sent);
    EXPECT_NE(*seen_by_viewer, *delivered);

    auto seen_by_host = remote_certificate_fingerprint(*pair.host);
    ASSERT_TRUE(seen_by_host);
    EXPECT_EQ(seen_by_host, sdp_fingerprint(pair.answer_sent));
}

TEST(PeerConnection, TextThatIsNoDescriptionIsMalformed) {
    auto viewer = build_viewer_peer({}, [](const PeerEvent&) {}, std::make_shared<ViewerShared>(), [] {});
    ASSERT_TRUE(viewer) << viewer.error().display();
    for (const char* text : {"", "garbage", "hello\r\nworld\r\n"}) {
        for (const char* kind : {"offer", "answer"}) {
            Status applied = set_remote_description(*viewer, kind, text, [](const PeerEvent&) {});
            ASSERT_FALSE(applied) << kind << " '" << text << "'";
            EXPECT_EQ(applied.error().display(), "malformed SDP");
        }
    }
}

// A far side that goes away shows up as a bus error ("SCTP association went into error state"
// among others); whatever its text, it ends the session and goes no further than the peer.
TEST(PeerConnection, BusErrorBecomesFailedWithItsText) {
    std::vector<PeerEvent> events;
    auto viewer = build_viewer_peer({}, [&](const PeerEvent& e) { events.push_back(e); },
                                    std::make_shared<ViewerShared>(), [] {});
    ASSERT_TRUE(viewer) << viewer.error().display();
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED,
                                        "SCTP association went into error state");
    gst_element_post_message(viewer->webrtcbin.get(),
                             gst_message_new_error(GST_OBJECT(viewer->webrtcbin.get()), error, nullptr));
    g_error_free(error);
    ASSERT_EQ(events.size(), 1u);  // the synchronous handler ran in this thread
    auto* failed = std::get_if<peer_event::Failed>(&events[0]);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->reason, "SCTP association went into error state");

    GstPtr<GstBus> bus(gst_element_get_bus(viewer->pipeline.get()));
    EXPECT_FALSE(gst_bus_have_pending(bus.get()));  // dropped, not queued for anyone else
}

// The host goes down while the far side still pushes bytes on "files": nothing of that may
// reach GStreamer's SCTP decoder once the association is leaving, which aborts the process.
TEST(PeerConnection, HostGoesDownWhileTheViewerFloodsTheFilesChannel) {
    for (int round = 0; round < 2; ++round) {
        PeerPair pair;
        ASSERT_TRUE(pair.built()) << pair.build_error;
        ASSERT_TRUE(pair.pump_until([&] { return connected(pair) && viewer_files_open(pair); }, 10s));

        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> sent{0};
        std::thread flood([&] {
            std::vector<std::uint8_t> bytes(16384, 0x5a);
            GBytesPtr chunk(g_bytes_new(bytes.data(), bytes.size()));
            while (!stop) {
                bool room = false;
                {
                    std::lock_guard lock(pair.viewer->files->lock);
                    GstFileChannel channel(pair.viewer->files->channel.get());
                    if (!channel.is_open()) return;
                    room = channel.buffered_amount() < (1u << 20);
                    if (room && channel.send_bytes(chunk.get())) sent += bytes.size();
                }
                if (!room) std::this_thread::sleep_for(1ms);
            }
        });
        EXPECT_TRUE(pair.pump_until([&] { return sent > (2u << 20); }, 10s));
        pair.close_host();
        stop = true;
        flood.join();
        // The viewer hears of the host's going from its last few packets; when a loaded machine
        // drops them, the consent check ends the viewer instead.
        EXPECT_TRUE(pair.pump_until([&] { return pair.ended(Side::Viewer); }, consent_limit + 5s))
            << "round " << round;
    }
}

// Bytes still queued for a far side that has gone keep GStreamer's SCTP encoder retrying until
// its association gives up, minutes later; the viewer's own end must not wait for that.
TEST(PeerConnection, AViewerWithBytesQueuedForAVanishedHostGoesDownAtOnce) {
    PeerPair pair;
    ASSERT_TRUE(pair.built()) << pair.build_error;
    ASSERT_TRUE(pair.pump_until([&] { return connected(pair) && viewer_files_open(pair); }, 10s));

    std::vector<std::uint8_t> bytes(16384, 0x5a);
    GBytesPtr chunk(g_bytes_new(bytes.data(), bytes.size()));
    {
        // Far more than the association takes at once: most of it waits in the channel's queue.
        std::lock_guard lock(pair.viewer->files->lock);
        GstFileChannel channel(pair.viewer->files->channel.get());
        for (int i = 0; i < 512; ++i) ASSERT_TRUE(channel.send_bytes(chunk.get()));
    }
    pair.close_host();

    pair.viewer.reset();
    EXPECT_TRUE(wait_for_peer_teardowns(10s));
}

// Either side sends a burst and its hang-up and closes at once, as a controller does when its
// user hangs up mid-typing: the far side gets all of it, in order, and once it has closed in
// answer both go down.
TEST(PeerConnection, EverythingSentBeforeACloseArrivesInOrderBeforeTheChannelCloses) {
    for (Side closing : {Side::Viewer, Side::Host}) {
        SCOPED_TRACE(closing == Side::Host ? "the host closes" : "the viewer closes");
        PeerPair pair;
        ASSERT_TRUE(pair.built()) << pair.build_error;
        ASSERT_TRUE(pair.pump_until([&] { return connected(pair); }, 10s));

        const Side far = closing == Side::Host ? Side::Viewer : Side::Host;
        const Peer& sender = closing == Side::Host ? static_cast<const Peer&>(*pair.host) : *pair.viewer;
        std::vector<std::string> sent;
        for (int i = 0; i < 300; ++i) {
            protocol::PeerMsg key = protocol::PeerMsg::Kd{"Key" + std::to_string(i), false};
            send_peer_msg(sender, key);
            sent.push_back(text_of(key));
        }
        const protocol::PeerMsg bye = protocol::PeerMsg::Bye{};
        send_peer_msg(sender, bye);
        sent.push_back(text_of(bye));
        closing == Side::Host ? pair.close_host(Closing::AfterBye) : pair.close_viewer(Closing::AfterBye);

        ASSERT_TRUE(pair.pump_until([&] { return pair.control_texts(far).size() >= sent.size(); }, 10s))
            << pair.control_texts(far).size() << " of " << sent.size() << " arrived";
        EXPECT_EQ(pair.control_texts(far), sent);
        EXPECT_EQ(pair.count<peer_event::Failed>(far), 0u) << "the close was a clean one";
        far == Side::Host ? pair.close_host() : pair.close_viewer();
        EXPECT_TRUE(wait_for_peer_teardowns(10s));
    }
}

// The roles are types of their own: only a viewer sends files, only a host feeds an appsrc.
template <class P>
concept SendsFiles = requires(const P& peer) { peer.send_files({}); };
template <class P>
concept TakesCapture = requires(const P& peer) { peer.appsrc; };
static_assert(!std::is_same_v<HostPeer, ViewerPeer>);
static_assert(SendsFiles<ViewerPeer> && !SendsFiles<HostPeer>);
static_assert(TakesCapture<HostPeer> && !TakesCapture<ViewerPeer>);

TEST(CertificateFingerprint, TextWithoutACertificateHasNone) {
    const char* broken = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    for (const char* pem : {"", "not a certificate", broken}) {
        EXPECT_FALSE(pem_certificate_fingerprint(pem)) << pem;
    }
}

}  // namespace
}  // namespace nelvora
