#pragma once
// The record-reading steps shared by every wire record: a field-table walk over an object's
// members and the tag lookup of a tagged message.
//
// A record reader fills a local record and hands it out only when every step succeeded, so no
// partial record ever leaves a reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "protocol/json.h"

namespace nelvora::protocol {

// Where the values being read came from: the parsed text, so that a fault can name its line and
// column. A context without text gives errors without a position.
class ReadContext {
public:
    ReadContext() = default;
    explicit ReadContext(std::string_view text) : text_(text), has_text_(true) {}

    // An error with the message and, when the text is known, " at line L column C" of offset.
    Error fault(std::size_t offset, std::string message) const;
    // "invalid type: <what v is>, expected <expected>" at v.
    Error invalid_type(const json::Value& v, std::string_view expected) const;
    // An error of a value-level conversion (json::to_string and the like), placed at v.
    Error at(const json::Value& v, const Error& e) const { return fault(v.offset, e.message()); }

private:
    std::string_view text_;
    bool has_text_ = false;
};

// One known key of a record's field table.
struct FieldSpec {
    std::string_view key;
    bool required = true;  // a missing required field makes the record invalid
};

// Value-to-field conversions by the reading rules. Each leaves `out` untouched on error.
Status read_field(const ReadContext&, const json::Value&, std::string& out);                 // string only
Status read_field(const ReadContext&, const json::Value&, std::optional<std::string>& out);  // string, or null = absent
Status read_field(const ReadContext&, const json::Value&, bool& out);                        // true/false only
Status read_field(const ReadContext&, const json::Value&, std::uint8_t& out);                // 0..255
Status read_field(const ReadContext&, const json::Value&, std::uint32_t& out);               // 0..4294967295
Status read_field(const ReadContext&, const json::Value&, std::uint64_t& out);               // 0..2^64-1
Status read_field(const ReadContext&, const json::Value&, double& out);                      // any number

// A value that must be an object; otherwise "invalid type: ..., expected <expected>".
Status expect_object(const ReadContext&, const json::Value&, std::string_view expected);

// Walks the members of `object` in text order. A member whose key is in `fields` (matched
// exactly) calls on_field(index, value), which converts it and returns a Status; a known key met a
// second time is "duplicate field `k`"; any other key, and the key `skip` when given, is passed
// over. After the walk, a required field never met is "missing field `k`". The first fault ends
// the walk. `object` must be an object (see expect_object); a table holds at most 64 fields.
template <class OnField>
Status read_fields(const ReadContext& ctx, const json::Value& object, std::span<const FieldSpec> fields,
                   OnField&& on_field, std::optional<std::string_view> skip = std::nullopt);

// The tag step of a tagged message: `v` must be an object (else invalid type, expected
// `expected`) holding the key `tag_key` exactly once, anywhere among its members, with a string
// value equal to one of `names`. Gives the index of that name.
Result<std::size_t> read_tag(const ReadContext& ctx, const json::Value& v, std::string_view tag_key,
                             std::span<const std::string_view> names, std::string_view expected);

// The index of `name` in `names`, or "unknown variant `name`, expected one of `a`, `b`, ...".
Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names);

// --- implementation ---

Error duplicate_field(const ReadContext& ctx, const json::Member& m);
Error missing_field(const ReadContext& ctx, const json::Value& object, std::string_view key);

template <class OnField>
Status read_fields(const ReadContext& ctx, const json::Value& object, std::span<const FieldSpec> fields,
                   OnField&& on_field, std::optional<std::string_view> skip) {
    std::uint64_t seen = 0;
    for (const json::Member& m : object.members) {
        if (skip && m.key == *skip) continue;
        std::size_t i = 0;
        while (i < fields.size() && fields[i].key != m.key) ++i;
        if (i == fields.size()) continue;  // unknown key: skipped with its value
        std::uint64_t bit = std::uint64_t{1} << i;
        if (seen & bit) return duplicate_field(ctx, m);
        seen |= bit;
        Status s = on_field(i, m.value);
        if (!s) return s;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !(seen & (std::uint64_t{1} << i))) return missing_field(ctx, object, fields[i].key);
    }
    return ok_status();
}

}  // namespace nelvora::protocol
