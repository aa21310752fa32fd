/*
 * Implements the reading steps that are not templates: error placement through ReadContext, the
 * conversions from a parsed JSON value into a record member, and the tag lookup of a tagged
 * message. The templates in record_reader.h call these for each field and each message. Every
 * error passes through fault, so a context built from the source text appends a line and column to
 * it.
 */
#include "protocol/record_reader.h"

#include <limits>

namespace nelvora::protocol {

// A default-constructed context has no text, so the message is returned bare; otherwise the offset
// becomes the line and column of the text the values were parsed from.
Error ReadContext::fault(std::size_t offset, std::string message) const {
    if (!has_text_) return Error(std::move(message));
    json::Position p = json::position_of(text_, offset);
    message += " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
    return Error(std::move(message));
}

Error ReadContext::invalid_type(const json::Value& v, std::string_view expected) const {
    return fault(v.offset, "invalid type: " + json::describe(v) + ", expected " + std::string(expected));
}

Status read_field(const ReadContext& ctx, const json::Value& v, std::string& out) {
    if (v.kind != json::Value::Kind::String) return ctx.invalid_type(v, "a string");
    out = v.text;
    return ok_status();
}

// An explicit null resets the optional, so `"k":null` reads the same as a missing key.
Status read_field(const ReadContext& ctx, const json::Value& v, std::optional<std::string>& out) {
    if (v.kind == json::Value::Kind::Null) {
        out.reset();
        return ok_status();
    }
    if (v.kind != json::Value::Kind::String) return ctx.invalid_type(v, "a string");
    out = v.text;
    return ok_status();
}

Status read_field(const ReadContext& ctx, const json::Value& v, bool& out) {
    auto b = json::to_bool(v);
    if (!b) return ctx.at(v, b.error());
    out = *b;
    return ok_status();
}

namespace {
// The limit given to json::to_uint is T's largest value (255 for uint8_t), so the cast receives
// only a value that already fits.
template <class T>
Status read_uint(const ReadContext& ctx, const json::Value& v, T& out) {
    auto n = json::to_uint(v, std::numeric_limits<T>::max());
    if (!n) return ctx.at(v, n.error());
    out = static_cast<T>(*n);
    return ok_status();
}
}  // namespace

Status read_field(const ReadContext& ctx, const json::Value& v, std::uint8_t& out) { return read_uint(ctx, v, out); }
Status read_field(const ReadContext& ctx, const json::Value& v, std::uint32_t& out) { return read_uint(ctx, v, out); }
Status read_field(const ReadContext& ctx, const json::Value& v, std::uint64_t& out) { return read_uint(ctx, v, out); }

Status read_field(const ReadContext& ctx, const json::Value& v, double& out) {
    auto d = json::to_double(v);
    if (!d) return ctx.at(v, d.error());
    out = *d;
    return ok_status();
}

Status expect_object(const ReadContext& ctx, const json::Value& v, std::string_view expected) {
    if (v.kind != json::Value::Kind::Object) return ctx.invalid_type(v, expected);
    return ok_status();
}

Error duplicate_field(const ReadContext& ctx, const json::Member& m) {
    return ctx.fault(m.key_offset, "duplicate field `" + m.key + "`");
}

// The error points one byte before the object's end, where its closing brace is. If end is not
// past offset, it points at the object's start instead: an object at offset 10 with end 25 reports
// offset 24.
Error missing_field(const ReadContext& ctx, const json::Value& object, std::string_view key) {
    // At the closing brace.
    std::size_t at = object.end > object.offset ? object.end - 1 : object.offset;
    return ctx.fault(at, "missing field `" + std::string(key) + "`");
}

// A linear search where the first equal name wins. On failure every name is listed in table order:
// name "c" with names "a" and "b" gives "unknown variant `c`, expected one of `a`, `b`".
Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    std::string msg = "unknown variant ";
    msg += '`';
    msg += name;
    msg += "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) msg += ", ";
        msg += '`';
        msg += names[i];
        msg += '`';
    }
    return Error(std::move(msg));
}

Result<std::size_t> read_tag(const ReadContext& ctx, const json::Value& v, std::string_view tag_key,
                             std::span<const std::string_view> names, std::string_view expected) {
    if (v.kind != json::Value::Kind::Object) return ctx.invalid_type(v, expected);
    std::optional<std::size_t> found;
    // Every member is scanned, not just up to the first match, so that a second tag key is
    // reported as a duplicate; the first fault ends the read.
    for (const json::Member& m : v.members) {
        if (m.key != tag_key) continue;
        if (found) return duplicate_field(ctx, m);
        if (m.value.kind != json::Value::Kind::String) return ctx.invalid_type(m.value, "variant identifier");
        auto index = variant_index(m.value.text, names);
        // variant_index gives no position, so its error is placed at the tag value.
        if (!index) return ctx.at(m.value, index.error());
        found = *index;
    }
    if (!found) return missing_field(ctx, v, tag_key);
    return *found;
}

}  // namespace nelvora::protocol
