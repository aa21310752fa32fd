#include "protocol/signal_data.h"

namespace nelvora::protocol {

using json::Value;

Result<Sdp> read_sdp(const Value& v, const ReadContext& ctx) {
    if (Status s = expect_object(ctx, v, "struct Sdp"); !s) return s.error();
    static constexpr FieldSpec fields[] = {{"type"}, {"sdp"}};
    Sdp out;
    Status s = read_fields(ctx, v, fields, [&](std::size_t i, const Value& f) {
        return i == 0 ? read_field(ctx, f, out.type) : read_field(ctx, f, out.sdp);
    });
    if (!s) return s.error();
    return out;
}

Result<Ice> read_ice(const Value& v, const ReadContext& ctx) {
    if (Status s = expect_object(ctx, v, "struct Ice"); !s) return s.error();
    static constexpr FieldSpec fields[] = {{"candidate"}, {"sdpMLineIndex"}};
    Ice out;
    Status s = read_fields(ctx, v, fields, [&](std::size_t i, const Value& f) {
        return i == 0 ? read_field(ctx, f, out.candidate) : read_field(ctx, f, out.sdp_mline_index);
    });
    if (!s) return s.error();
    return out;
}

Result<SignalData> read_signal_data(const Value& v, const ReadContext& ctx) {
    if (Status s = expect_object(ctx, v, "struct SignalData"); !s) return s.error();
    static constexpr FieldSpec fields[] = {{"sdp", false}, {"ice", false}};
    SignalData out;
    Status s = read_fields(ctx, v, fields, [&](std::size_t i, const Value& f) -> Status {
        if (f.kind == Value::Kind::Null) return ok_status();  // null means absent
        if (i == 0) {
            auto sdp = read_sdp(f, ctx);
            if (!sdp) return sdp.error();
            out.sdp = std::move(*sdp);
        } else {
            auto ice = read_ice(f, ctx);
            if (!ice) return ice.error();
            out.ice = std::move(*ice);
        }
        return ok_status();
    });
    if (!s) return s.error();
    return out;
}

Result<Urls> read_urls(const Value& v, const ReadContext& ctx) {
    if (v.kind == Value::Kind::String) return Urls(Urls::One(v.text));
    if (v.kind == Value::Kind::Array) {
        Urls::Many many;
        many.reserve(v.items.size());
        bool all_strings = true;
        for (const Value& item : v.items) {
            if (item.kind != Value::Kind::String) {
                all_strings = false;
                break;
            }
            many.push_back(item.text);
        }
        if (all_strings) return Urls(std::move(many));
    }
    return ctx.fault(v.offset, "data did not match any variant of untagged enum Urls");
}

Result<IceServer> read_ice_server(const Value& v, const ReadContext& ctx) {
    if (Status s = expect_object(ctx, v, "struct IceServer"); !s) return s.error();
    static constexpr FieldSpec fields[] = {{"urls"}, {"username", false}, {"credential", false}};
    IceServer out;
    Status s = read_fields(ctx, v, fields, [&](std::size_t i, const Value& f) -> Status {
        switch (i) {
            case 0: {
                auto urls = read_urls(f, ctx);
                if (!urls) return urls.error();
                out.urls = std::move(*urls);
                return ok_status();
            }
            case 1: return read_field(ctx, f, out.username);
            default: return read_field(ctx, f, out.credential);
        }
    });
    if (!s) return s.error();
    return out;
}

Result<std::vector<IceServer>> read_ice_servers(const Value& v, const ReadContext& ctx) {
    if (v.kind != Value::Kind::Array) return ctx.invalid_type(v, "a sequence");
    std::vector<IceServer> out;
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
        auto server = read_ice_server(item, ctx);
        if (!server) return server.error();
        out.push_back(std::move(*server));
    }
    return out;
}

void write_sdp(std::string& out, const Sdp& sdp) {
    out.append("{\"type\":");
    json::write_string(out, sdp.type);
    out.append(",\"sdp\":");
    json::write_string(out, sdp.sdp);
    out.push_back('}');
}

void write_ice(std::string& out, const Ice& ice) {
    out.append("{\"candidate\":");
    json::write_string(out, ice.candidate);
    out.append(",\"sdpMLineIndex\":");
    json::write_uint(out, ice.sdp_mline_index);
    out.push_back('}');
}

void write_signal_data(std::string& out, const SignalData& data) {
    out.push_back('{');
    if (data.sdp) {
        out.append("\"sdp\":");
        write_sdp(out, *data.sdp);
    }
    if (data.ice) {
        if (data.sdp) out.push_back(',');
        out.append("\"ice\":");
        write_ice(out, *data.ice);
    }
    out.push_back('}');
}

}  // namespace nelvora::protocol
