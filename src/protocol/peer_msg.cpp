/*
 * Describes PeerMsg for the generic record reader and writer. UnionForm sets "t" as the tag key.
 * Each RecordForm gives one alternative's short tag and its JSON key to member pairs, required
 * ones through field and the rest through optional_field. write_peer_msg and read_peer_msg only
 * forward to write_message and read_message with PeerMsg.
 */
#include "protocol/peer_msg.h"

#include "protocol/record_reader.h"
#include "protocol/record_writer.h"

namespace nelvora::protocol {

template <>
struct UnionForm<PeerMsg> {
    // The same key as FileMsg uses, so both unions tag messages with "t".
    static constexpr std::string_view tag_key = "t";
    static constexpr std::string_view expected = "internally tagged enum PeerMsg";
};

template <>
struct RecordForm<peer_msg::Challenge> {
    using M = peer_msg::Challenge;
    static constexpr std::string_view tag = "challenge";
    static constexpr std::tuple fields{field("v", &M::v), field("nonce", &M::nonce), field("salt", &M::salt)};
};

template <>
struct RecordForm<peer_msg::Result> {
    using M = peer_msg::Result;
    static constexpr std::string_view tag = "result";
    // Only ok is declared with field; proof, reason, name and platform are declared with
    // optional_field.
    static constexpr std::tuple fields{field("ok", &M::ok), optional_field("proof", &M::proof),
                                       optional_field("reason", &M::reason), optional_field("name", &M::name),
                                       optional_field("platform", &M::platform)};
};

template <>
struct RecordForm<peer_msg::Auth> {
    using M = peer_msg::Auth;
    static constexpr std::string_view tag = "auth";
    static constexpr std::tuple fields{field("proof", &M::proof)};
};

template <>
struct RecordForm<peer_msg::Mm> {
    using M = peer_msg::Mm;
    static constexpr std::string_view tag = "mm";
    static constexpr std::tuple fields{field("x", &M::x), field("y", &M::y)};
};

template <>
struct RecordForm<peer_msg::Md> {
    using M = peer_msg::Md;
    static constexpr std::string_view tag = "md";
    // Md and Mu share the keys b, x and y and differ only in their tag; Mm carries x and y without
    // b.
    static constexpr std::tuple fields{field("b", &M::b), field("x", &M::x), field("y", &M::y)};
};

template <>
struct RecordForm<peer_msg::Mu> {
    using M = peer_msg::Mu;
    static constexpr std::string_view tag = "mu";
    static constexpr std::tuple fields{field("b", &M::b), field("x", &M::x), field("y", &M::y)};
};

template <>
struct RecordForm<peer_msg::Wh> {
    using M = peer_msg::Wh;
    static constexpr std::string_view tag = "wh";
    static constexpr std::tuple fields{field("dx", &M::dx), field("dy", &M::dy)};
};

template <>
struct RecordForm<peer_msg::Kd> {
    using M = peer_msg::Kd;
    static constexpr std::string_view tag = "kd";
    // code is declared with field and r with optional_field; Ku carries code alone.
    static constexpr std::tuple fields{field("code", &M::code), optional_field("r", &M::r)};
};

template <>
struct RecordForm<peer_msg::Ku> {
    using M = peer_msg::Ku;
    static constexpr std::string_view tag = "ku";
    static constexpr std::tuple fields{field("code", &M::code)};
};

template <>
struct RecordForm<peer_msg::Text> {
    using M = peer_msg::Text;
    static constexpr std::string_view tag = "text";
    static constexpr std::tuple fields{field("s", &M::s)};
};

template <>
struct RecordForm<peer_msg::Act> {
    using M = peer_msg::Act;
    static constexpr std::string_view tag = "act";
    static constexpr std::tuple fields{field("a", &M::a)};
};

template <>
struct RecordForm<peer_msg::Bye> {
    using M = peer_msg::Bye;
    static constexpr std::string_view tag = "bye";
    // Bye's only member, reason, is declared with optional_field.
    static constexpr std::tuple fields{optional_field("reason", &M::reason)};
};

void write_peer_msg(const PeerMsg& msg, std::string& out) { write_message(out, msg); }

// The qualified nelvora::Result names the result wrapper, kept apart from the message record
// peer_msg::Result described above.
nelvora::Result<PeerMsg> read_peer_msg(std::string_view text) { return read_message<PeerMsg>(text); }

}  // namespace nelvora::protocol
