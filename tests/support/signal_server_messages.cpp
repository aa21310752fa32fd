/*
 * Reads a device's text frame into one of four message variants and writes the server's replies as
 * compact JSON. Reading takes two passes over the object's members: the first finds "type"
 * wherever it sits, the second reads only the fields that type uses, so a key required by one
 * variant is ignored in another. Writing opens an object with its type, appends comma-led fields
 * and closes it; write_value serialises a signal payload back recursively.
 */
#include "support/signal_server_messages.h"

#include <optional>

namespace nelvora::testsupport {

namespace {

// A text field that may be given once; a second occurrence makes the message invalid.
Status take_text(std::optional<std::string>& slot, const json::Member& m) {
    // A second occurrence fails even when both values agree.
    if (slot) return Error("duplicate field `" + m.key + "`");
    auto text = json::to_string(m.value);
    if (!text) return text.error().context("field `" + m.key + "`");
    slot = std::move(*text);
    return ok_status();
}

Result<std::string> required(std::optional<std::string>& slot, const char* name) {
    if (!slot) return Error(std::string("missing field `") + name + "`");
    return std::move(*slot);
}

}  // namespace

Result<ClientMsg> read_client_msg(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error();
    const json::Value& root = *parsed;
    if (root.kind != json::Value::Kind::Object) return Error("message is not an object");

    std::optional<std::string> type;
    // Only "type" counts in this pass; a second "type" is an error even if its value is the same.
    for (const auto& m : root.members) {
        if (m.key != "type") continue;
        if (auto st = take_text(type, m); !st) return st.error();
    }
    if (!type) return Error("missing field `type`");

    // Only the fields of the named variant are read; every other key is skipped.
    std::optional<std::string> key, to, session;
    // Points into the parsed tree; the Signal built below copies the value, so the pointer only
    // needs to live until this function returns.
    const json::Value* data = nullptr;
    for (const auto& m : root.members) {
        Status st = ok_status();
        if (*type == "register" && m.key == "key") {
            st = take_text(key, m);
        } else if (*type == "connect" && m.key == "to") {
            st = take_text(to, m);
        } else if ((*type == "signal" || *type == "bye") && m.key == "session") {
            st = take_text(session, m);
        } else if (*type == "signal" && m.key == "data") {
            // Objects do not go through take_text, so the repeated-field check for data is made
            // here.
            if (data) return Error("duplicate field `data`");
            if (m.value.kind != json::Value::Kind::Object) return Error("field `data` is not an object");
            data = &m.value;
        }
        if (!st) return st.error();
    }

    if (*type == "register") {
        auto k = required(key, "key");
        if (!k) return k.error();
        return ClientMsg{Register{std::move(*k)}};
    }
    if (*type == "connect") {
        auto t = required(to, "to");
        if (!t) return t.error();
        return ClientMsg{Connect{std::move(*t)}};
    }
    // Signal and bye share the session field; data is only read for a signal, so a bye that
    // carries data is accepted and the data ignored.
    if (*type == "signal" || *type == "bye") {
        auto s = required(session, "session");
        if (!s) return s.error();
        if (*type == "bye") return ClientMsg{Bye{std::move(*s)}};
        if (!data) return Error("missing field `data`");
        return ClientMsg{Signal{std::move(*s), *data}};
    }
    // Type names match exactly, so "Register" counts as unknown.
    return Error("unknown message type \"" + *type + "\"");
}

void write_value(std::string& out, const json::Value& v) {
    switch (v.kind) {
        case json::Value::Kind::Null: out.append("null"); break;
        case json::Value::Kind::Bool: json::write_bool(out, v.boolean); break;
        // A number keeps its original text, so 4294967295 or -1.5e3 comes out exactly as it was
        // written.
        case json::Value::Kind::Number: out.append(v.text); break;
        case json::Value::Kind::String: json::write_string(out, v.text); break;
        // Arrays and objects recurse, with a comma before every element but the first and no
        // whitespace anywhere.
        case json::Value::Kind::Array:
            out.push_back('[');
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) out.push_back(',');
                write_value(out, v.items[i]);
            }
            out.push_back(']');
            break;
        case json::Value::Kind::Object:
            out.push_back('{');
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                if (i) out.push_back(',');
                json::write_key(out, v.members[i].key);
                write_value(out, v.members[i].value);
            }
            out.push_back('}');
            break;
    }
}

namespace {

// Leaves the object open: each add_ helper begins with a comma and the caller appends the closing
// brace.
std::string open_message(std::string_view type) {
    std::string out = "{";
    json::write_key(out, "type");
    json::write_string(out, type);
    return out;
}

void add_text(std::string& out, std::string_view key, std::string_view value) {
    out.push_back(',');
    json::write_key(out, key);
    json::write_string(out, value);
}

// The raw text is appended unchecked, so it must already be valid compact JSON, such as the ICE
// server array.
void add_raw(std::string& out, std::string_view key, std::string_view raw) {
    out.push_back(',');
    json::write_key(out, key);
    out.append(raw);
}

}  // namespace

std::string write_registered(std::string_view id, std::string_view ice_servers) {
    std::string out = open_message("registered");
    add_text(out, "id", id);
    add_raw(out, "iceServers", ice_servers);
    out.push_back('}');
    return out;
}

std::string write_session(std::string_view session, std::string_view ice_servers) {
    std::string out = open_message("session");
    add_text(out, "session", session);
    add_raw(out, "iceServers", ice_servers);
    out.push_back('}');
    return out;
}

std::string write_incoming(std::string_view session, std::string_view from) {
    std::string out = open_message("incoming");
    add_text(out, "session", session);
    add_text(out, "from", from);
    out.push_back('}');
    return out;
}

// The payload is rebuilt from its parsed form, so a device's whitespace is dropped while key order
// and number literals stay.
std::string write_signal(std::string_view session, const json::Value& data) {
    std::string out = open_message("signal");
    add_text(out, "session", session);
    out.push_back(',');
    json::write_key(out, "data");
    write_value(out, data);
    out.push_back('}');
    return out;
}

std::string write_bye(std::string_view session) {
    std::string out = open_message("bye");
    add_text(out, "session", session);
    out.push_back('}');
    return out;
}

std::string write_error(std::string_view code) {
    std::string out = open_message("error");
    add_text(out, "code", code);
    out.push_back('}');
    return out;
}

}  // namespace nelvora::testsupport
