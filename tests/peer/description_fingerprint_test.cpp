/*
 * Checks that name_fingerprint rewrites the value of every fingerprint attribute in an SDP
 * description and leaves every other line as it was. renamed parses the text with GStreamer's SDP
 * library, applies the rename, serialises the result and frees both the message and the text.
 */
#include "peer/description_fingerprint.h"

#include <gst/sdp/sdp.h>
#include <gtest/gtest.h>

#include <string>

namespace nelvora {
namespace {

constexpr const char* NAMED = "AA:BB:CC";

std::string renamed(const std::string& text) {
    GstSDPMessage* raw = nullptr;
    // A parse failure is recorded here, but the function carries on.
    EXPECT_EQ(gst_sdp_message_new_from_text(text.c_str(), &raw), GST_SDP_OK);
    name_fingerprint(raw, NAMED);
    gchar* out = gst_sdp_message_as_text(raw);
    // A null result from serialising becomes an empty string, so the comparison fails instead of
    // crashing.
    std::string result = out ? out : "";
    g_free(out);
    gst_sdp_message_free(raw);
    return result;
}

// The minimal session lines the parser needs before any attribute or media section.
const std::string HEAD = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";

// Every fingerprint line, of the session and of each section, names the certificate; the other
// lines stay as they were and in their order.
TEST(DescriptionFingerprint, EveryFingerprintNamesTheCertificateAndNothingElseChanges) {
    const std::string text = HEAD + "a=fingerprint:sha-256 00:11\r\na=group:BUNDLE 0 1\r\n" +
                             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n" +
                             "a=fingerprint:sha-256 00:11\r\na=setup:actpass\r\n" +
                             "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n" +
                             "a=fingerprint:sha-256 00:22\r\na=mid:1\r\n";
    std::string expected = text;
    // find returns the first "sha-256 00:11" still present, so the second pass hits the section
    // copy once the session one is renamed. +8 skips "sha-256 " and 5 is the length of "00:11", so
    // the hash name stays sha-256.
    for (const char* old : {"00:11", "00:11", "00:22"}) {
        expected.replace(expected.find(std::string("sha-256 ") + old) + 8, 5, NAMED);
    }
    EXPECT_EQ(renamed(text), expected);
}

TEST(DescriptionFingerprint, ADescriptionWithoutOneStaysAsItIs) {
    const std::string text = HEAD + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n";
    // Equality here also shows that parsing and serialising alone give back the same text.
    EXPECT_EQ(renamed(text), text);
}

}  // namespace
}  // namespace nelvora
