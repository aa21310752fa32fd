#include "protocol/server_msg.h"

#include "protocol/record_reader.h"

namespace nelvora::protocol {

namespace {

using json::Value;

constexpr std::string_view tag_names[] = {"registered", "session", "incoming", "signal", "bye", "error"};

constexpr std::optional<std::string_view> tag_key = "type";

// "registered" and "session": a text under `key` and the optional "iceServers" list.
template <class T>
Result<ServerMsg> read_with_servers(const ReadContext& ctx, const Value& v, std::string_view key,
                                    std::string T::*text) {
    const FieldSpec fields[] = {{key}, {"iceServers", false}};
    T out;
    Status s = read_fields(
        ctx, v, fields,
        [&](std::size_t i, const Value& f) -> Status {
            if (i == 0) return read_field(ctx, f, out.*text);
            auto servers = read_ice_servers(f, ctx);
            if (!servers) return servers.error();
            out.ice_servers = std::move(*servers);
            return ok_status();
        },
        tag_key);
    if (!s) return s.error();
    return ServerMsg(std::move(out));
}

// A variant with one text field.
template <class T>
Result<ServerMsg> read_one_text(const ReadContext& ctx, const Value& v, std::string_view key,
                                std::string T::*text) {
    const FieldSpec fields[] = {{key}};
    T out;
    Status s = read_fields(
        ctx, v, fields, [&](std::size_t, const Value& f) { return read_field(ctx, f, out.*text); }, tag_key);
    if (!s) return s.error();
    return ServerMsg(std::move(out));
}

Result<ServerMsg> read_incoming(const ReadContext& ctx, const Value& v) {
    static constexpr FieldSpec fields[] = {{"session"}, {"from", false}};
    server_msg::Incoming out;
    Status s = read_fields(
        ctx, v, fields,
        [&](std::size_t i, const Value& f) {
            return i == 0 ? read_field(ctx, f, out.session) : read_field(ctx, f, out.from);
        },
        tag_key);
    if (!s) return s.error();
    return ServerMsg(std::move(out));
}

Result<ServerMsg> read_signal(const ReadContext& ctx, const Value& v) {
    static constexpr FieldSpec fields[] = {{"session"}, {"data"}};
    server_msg::Signal out;
    Status s = read_fields(
        ctx, v, fields,
        [&](std::size_t i, const Value& f) -> Status {
            if (i == 0) return read_field(ctx, f, out.session);
            auto data = read_signal_data(f, ctx);
            if (!data) return data.error();
            out.data = std::move(*data);
            return ok_status();
        },
        tag_key);
    if (!s) return s.error();
    return ServerMsg(std::move(out));
}

}  // namespace

Result<std::size_t> server_msg_tag(std::string_view type) { return variant_index(type, tag_names); }

Result<ServerMsg> read_server_msg(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error();
    const Value& v = *parsed;
    ReadContext ctx(text);
    auto tag = read_tag(ctx, v, *tag_key, tag_names, "internally tagged enum ServerMsg");
    if (!tag) return tag.error();
    switch (*tag) {
        case 0: return read_with_servers(ctx, v, "id", &server_msg::Registered::id);
        case 1: return read_with_servers(ctx, v, "session", &server_msg::Session::session);
        case 2: return read_incoming(ctx, v);
        case 3: return read_signal(ctx, v);
        case 4: return read_one_text(ctx, v, "session", &server_msg::Bye::session);
        default: return read_one_text(ctx, v, "code", &server_msg::Error::code);
    }
}

}  // namespace nelvora::protocol
