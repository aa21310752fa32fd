/*
 * Gives ServerMsg its forms, so that the generic reader in record_reader.h can decode the server's
 * text frames. The tag key is "type", and each alternative names its tag text and its fields. The
 * table of tags follows the order of the variant's alternatives, so a tag's position in the table
 * is also its variant number. read_server_msg and server_msg_tag only pass their argument on to
 * that reader and that table.
 */
#include "protocol/server_msg.h"

#include "protocol/record_reader.h"

namespace nelvora::protocol {

template <>
struct UnionForm<ServerMsg> {
    static constexpr std::string_view tag_key = "type";
    static constexpr std::string_view expected = "internally tagged enum ServerMsg";
};

template <>
struct RecordForm<server_msg::Registered> {
    using M = server_msg::Registered;
    static constexpr std::string_view tag = "registered";
    // iceServers is optional, so a frame without it reads as an empty list. Each entry is read by
    // the read_field that signal_data.h declares for IceServer.
    static constexpr std::tuple fields{field("id", &M::id), optional_field("iceServers", &M::ice_servers)};
};

template <>
struct RecordForm<server_msg::Session> {
    using M = server_msg::Session;
    static constexpr std::string_view tag = "session";
    static constexpr std::tuple fields{field("session", &M::session), optional_field("iceServers", &M::ice_servers)};
};

template <>
struct RecordForm<server_msg::Incoming> {
    using M = server_msg::Incoming;
    static constexpr std::string_view tag = "incoming";
    // from is optional: a missing key and an explicit null both leave it empty.
    static constexpr std::tuple fields{field("session", &M::session), optional_field("from", &M::from)};
};

template <>
struct RecordForm<server_msg::Signal> {
    using M = server_msg::Signal;
    static constexpr std::string_view tag = "signal";
    // Both fields are required. data is read by SignalData's own read_field.
    static constexpr std::tuple fields{field("session", &M::session), field("data", &M::data)};
};

template <>
struct RecordForm<server_msg::Bye> {
    using M = server_msg::Bye;
    static constexpr std::string_view tag = "bye";
    static constexpr std::tuple fields{field("session", &M::session)};
};

template <>
struct RecordForm<server_msg::Error> {
    using M = server_msg::Error;
    static constexpr std::string_view tag = "error";
    static constexpr std::tuple fields{field("code", &M::code)};
};

// Uses the same table as read_message, so a number matches the variant index: "bye" gives 4.
Result<std::size_t> server_msg_tag(std::string_view type) { return variant_index(type, tag_names<ServerMsg>); }

Result<ServerMsg> read_server_msg(std::string_view text) { return read_message<ServerMsg>(text); }

}  // namespace nelvora::protocol
