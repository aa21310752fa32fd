#include "protocol/peer_msg.h"

#include "protocol/json.h"
#include "protocol/record_reader.h"

namespace nelvora::protocol {

namespace {

using json::Value;

// ---- writing ----

struct Writer {
    std::string& out;

    void text(std::string_view key_colon, std::string_view s) const {
        out.append(key_colon);
        json::write_string(out, s);
    }
    void optional_text(std::string_view key_colon, const std::optional<std::string>& s) const {
        if (s) text(key_colon, *s);
    }
    void number(std::string_view key_colon, double d) const {
        out.append(key_colon);
        json::write_double(out, d);
    }
    void uint(std::string_view key_colon, std::uint64_t n) const {
        out.append(key_colon);
        json::write_uint(out, n);
    }

    void operator()(const peer_msg::Challenge& m) const {
        out.append("{\"t\":\"challenge\"");
        uint(",\"v\":", m.v);
        text(",\"nonce\":", m.nonce);
        text(",\"salt\":", m.salt);
    }
    void operator()(const peer_msg::Result& m) const {
        out.append("{\"t\":\"result\",\"ok\":");
        json::write_bool(out, m.ok);
        optional_text(",\"proof\":", m.proof);
        optional_text(",\"reason\":", m.reason);
        optional_text(",\"name\":", m.name);
        optional_text(",\"platform\":", m.platform);
    }
    void operator()(const peer_msg::Auth& m) const {
        out.append("{\"t\":\"auth\"");
        text(",\"proof\":", m.proof);
    }
    void operator()(const peer_msg::Mm& m) const {
        out.append("{\"t\":\"mm\"");
        number(",\"x\":", m.x);
        number(",\"y\":", m.y);
    }
    void operator()(const peer_msg::Md& m) const {
        out.append("{\"t\":\"md\"");
        uint(",\"b\":", m.b);
        number(",\"x\":", m.x);
        number(",\"y\":", m.y);
    }
    void operator()(const peer_msg::Mu& m) const {
        out.append("{\"t\":\"mu\"");
        uint(",\"b\":", m.b);
        number(",\"x\":", m.x);
        number(",\"y\":", m.y);
    }
    void operator()(const peer_msg::Wh& m) const {
        out.append("{\"t\":\"wh\"");
        number(",\"dx\":", m.dx);
        number(",\"dy\":", m.dy);
    }
    void operator()(const peer_msg::Kd& m) const {
        out.append("{\"t\":\"kd\"");
        text(",\"code\":", m.code);
        if (m.r) out.append(",\"r\":true");
    }
    void operator()(const peer_msg::Ku& m) const {
        out.append("{\"t\":\"ku\"");
        text(",\"code\":", m.code);
    }
    void operator()(const peer_msg::Text& m) const {
        out.append("{\"t\":\"text\"");
        text(",\"s\":", m.s);
    }
    void operator()(const peer_msg::Act& m) const {
        out.append("{\"t\":\"act\"");
        text(",\"a\":", m.a);
    }
    void operator()(const peer_msg::Bye& m) const {
        out.append("{\"t\":\"bye\"");
        optional_text(",\"reason\":", m.reason);
    }
};

// ---- reading ----

constexpr std::string_view tag_names[] = {"challenge", "result", "auth", "mm", "md",  "mu",
                                          "wh",        "kd",     "ku",   "text", "act", "bye"};
constexpr std::string_view tag_key = "t";

// Reads the variant's fields: `fields` is its key table, `bind(i)` the conversion of field i.
template <class T, std::size_t N, class Bind>
nelvora::Result<PeerMsg> read_variant(const ReadContext& ctx, const Value& v, const FieldSpec (&fields)[N],
                                      T& out, Bind bind) {
    Status s = read_fields(ctx, v, fields, bind, tag_key);
    if (!s) return s.error();
    return PeerMsg(std::move(out));
}

// Md and Mu: b, x, y.
template <class T>
nelvora::Result<PeerMsg> read_button(const ReadContext& ctx, const Value& v) {
    static constexpr FieldSpec fields[] = {{"b"}, {"x"}, {"y"}};
    T m;
    return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
        switch (i) {
            case 0: return read_field(ctx, f, m.b);
            case 1: return read_field(ctx, f, m.x);
            default: return read_field(ctx, f, m.y);
        }
    });
}

nelvora::Result<PeerMsg> read_fields_of(std::size_t tag, const ReadContext& ctx, const Value& v) {
    switch (tag) {
        case 0: {
            static constexpr FieldSpec fields[] = {{"v"}, {"nonce"}, {"salt"}};
            peer_msg::Challenge m;
            return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
                switch (i) {
                    case 0: return read_field(ctx, f, m.v);
                    case 1: return read_field(ctx, f, m.nonce);
                    default: return read_field(ctx, f, m.salt);
                }
            });
        }
        case 1: {
            static constexpr FieldSpec fields[] = {
                {"ok"}, {"proof", false}, {"reason", false}, {"name", false}, {"platform", false}};
            peer_msg::Result m;
            return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
                switch (i) {
                    case 0: return read_field(ctx, f, m.ok);
                    case 1: return read_field(ctx, f, m.proof);
                    case 2: return read_field(ctx, f, m.reason);
                    case 3: return read_field(ctx, f, m.name);
                    default: return read_field(ctx, f, m.platform);
                }
            });
        }
        case 2: {
            static constexpr FieldSpec fields[] = {{"proof"}};
            peer_msg::Auth m;
            return read_variant(ctx, v, fields, m,
                                [&](std::size_t, const Value& f) { return read_field(ctx, f, m.proof); });
        }
        case 3: {
            static constexpr FieldSpec fields[] = {{"x"}, {"y"}};
            peer_msg::Mm m;
            return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
                return read_field(ctx, f, i == 0 ? m.x : m.y);
            });
        }
        case 4: return read_button<peer_msg::Md>(ctx, v);
        case 5: return read_button<peer_msg::Mu>(ctx, v);
        case 6: {
            static constexpr FieldSpec fields[] = {{"dx"}, {"dy"}};
            peer_msg::Wh m;
            return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
                return read_field(ctx, f, i == 0 ? m.dx : m.dy);
            });
        }
        case 7: {
            static constexpr FieldSpec fields[] = {{"code"}, {"r", false}};
            peer_msg::Kd m;
            return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
                return i == 0 ? read_field(ctx, f, m.code) : read_field(ctx, f, m.r);
            });
        }
        case 8: {
            static constexpr FieldSpec fields[] = {{"code"}};
            peer_msg::Ku m;
            return read_variant(ctx, v, fields, m,
                                [&](std::size_t, const Value& f) { return read_field(ctx, f, m.code); });
        }
        case 9: {
            static constexpr FieldSpec fields[] = {{"s"}};
            peer_msg::Text m;
            return read_variant(ctx, v, fields, m,
                                [&](std::size_t, const Value& f) { return read_field(ctx, f, m.s); });
        }
        case 10: {
            static constexpr FieldSpec fields[] = {{"a"}};
            peer_msg::Act m;
            return read_variant(ctx, v, fields, m,
                                [&](std::size_t, const Value& f) { return read_field(ctx, f, m.a); });
        }
        default: {
            static constexpr FieldSpec fields[] = {{"reason", false}};
            peer_msg::Bye m;
            return read_variant(ctx, v, fields, m,
                                [&](std::size_t, const Value& f) { return read_field(ctx, f, m.reason); });
        }
    }
}

}  // namespace

void write_peer_msg(const PeerMsg& msg, std::string& out) {
    std::visit(Writer{out}, msg);
    out.push_back('}');
}

nelvora::Result<PeerMsg> read_peer_msg(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error();
    ReadContext ctx(text);
    auto tag = read_tag(ctx, *parsed, tag_key, tag_names, "internally tagged enum PeerMsg");
    if (!tag) return tag.error();
    return read_fields_of(*tag, ctx, *parsed);
}

}  // namespace nelvora::protocol
