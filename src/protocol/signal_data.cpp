/*
 * Maps the signalling records to and from JSON. Each record gets a RecordForm table naming its
 * JSON keys and the members they fill, and read_object and write_object are instantiated with
 * those tables. The read_field and write_value overloads let these records sit inside larger
 * messages, and the named read_* and write_* functions wrap the same calls for direct use. Urls
 * has no table: its reader chooses the variant from the kind of the JSON value.
 */
#include "protocol/signal_data.h"

#include "protocol/record_writer.h"

namespace nelvora::protocol {

using json::Value;

template <>
struct RecordForm<Sdp> {
    static constexpr std::string_view expected = "struct Sdp";
    // Both keys are plain fields, unlike the optional_field entries below, so the reader is given
    // neither one as optional.
    static constexpr std::tuple fields{field("type", &Sdp::type), field("sdp", &Sdp::sdp)};
};

// The WebRTC candidate's sdpMid has no field: it is skipped like any unknown key.
template <>
struct RecordForm<Ice> {
    static constexpr std::string_view expected = "struct Ice";
    static constexpr std::tuple fields{field("candidate", &Ice::candidate),
                                       field("sdpMLineIndex", &Ice::sdp_mline_index)};
};

template <>
struct RecordForm<SignalData> {
    static constexpr std::string_view expected = "struct SignalData";
    // Both entries are optional_field, so an object carrying only one of "sdp" and "ice", or
    // neither, is described by this table.
    static constexpr std::tuple fields{optional_field("sdp", &SignalData::sdp),
                                       optional_field("ice", &SignalData::ice)};
};

template <>
struct RecordForm<IceServer> {
    static constexpr std::string_view expected = "struct IceServer";
    // Only "urls" is a plain field; a server entry without username or credential uses
    // optional_field for both.
    static constexpr std::tuple fields{field("urls", &IceServer::urls),
                                       optional_field("username", &IceServer::username),
                                       optional_field("credential", &IceServer::credential)};
};

Status read_field(const ReadContext& ctx, const Value& v, SignalData& out) { return read_object(ctx, v, out); }
Status read_field(const ReadContext& ctx, const Value& v, Sdp& out) { return read_object(ctx, v, out); }
Status read_field(const ReadContext& ctx, const Value& v, Ice& out) { return read_object(ctx, v, out); }
Status read_field(const ReadContext& ctx, const Value& v, IceServer& out) { return read_object(ctx, v, out); }

// Urls has no tag: one string is tried first, then a list of strings.
Status read_field(const ReadContext& ctx, const Value& v, Urls& out) {
    // A string always becomes One, so a JSON string never reaches the list branch.
    if (v.kind == Value::Kind::String) {
        out = Urls::One(v.text);
        return ok_status();
    }
    if (v.kind == Value::Kind::Array) {
        Urls::Many many;
        many.reserve(v.items.size());
        for (const Value& item : v.items) {
            // The first non-string item stops the copy, leaving many shorter than the array.
            if (item.kind != Value::Kind::String) break;
            many.push_back(item.text);
        }
        // For ["a", 3], many holds one string against two items, so the fault below is returned;
        // an empty array gives an empty Many.
        if (many.size() == v.items.size()) {
            out = std::move(many);
            return ok_status();
        }
    }
    // Reached for any other kind (number, object, null, and so on) and for arrays with a
    // non-string item; the fault is placed at the offset of the whole value.
    return ctx.fault(v.offset, "data did not match any variant of untagged enum Urls");
}

namespace {
template <class T>
Result<T> read_value(const Value& v, const ReadContext& ctx) {
    // T must be default-constructible; on failure the partly filled out is dropped and only the
    // error is returned.
    T out;
    if (Status s = read_field(ctx, v, out); !s) return s.error();
    return out;
}
}  // namespace

Result<SignalData> read_signal_data(const Value& v, const ReadContext& ctx) { return read_value<SignalData>(v, ctx); }
Result<Sdp> read_sdp(const Value& v, const ReadContext& ctx) { return read_value<Sdp>(v, ctx); }
Result<Ice> read_ice(const Value& v, const ReadContext& ctx) { return read_value<Ice>(v, ctx); }
Result<IceServer> read_ice_server(const Value& v, const ReadContext& ctx) { return read_value<IceServer>(v, ctx); }
Result<Urls> read_urls(const Value& v, const ReadContext& ctx) { return read_value<Urls>(v, ctx); }
Result<std::vector<IceServer>> read_ice_servers(const Value& v, const ReadContext& ctx) {
    return read_value<std::vector<IceServer>>(v, ctx);
}

void write_value(std::string& out, const SignalData& data) { write_object(out, data); }
void write_value(std::string& out, const Sdp& sdp) { write_object(out, sdp); }
void write_value(std::string& out, const Ice& ice) { write_object(out, ice); }

void write_sdp(std::string& out, const Sdp& sdp) { write_object(out, sdp); }
void write_ice(std::string& out, const Ice& ice) { write_object(out, ice); }
void write_signal_data(std::string& out, const SignalData& data) { write_object(out, data); }

}  // namespace nelvora::protocol
