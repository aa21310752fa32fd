#pragma once
// The record-reading steps shared by every wire record: a field-table walk over an object's
// members and the tag lookup of a tagged message, and the readers derived from a record's form
// (record_form.h).
//
// A record reader fills a local record and hands it out only when every step succeeded, so no
// partial record ever leaves a reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "protocol/json.h"
#include "protocol/record_form.h"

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

// An optional value: null means absent, anything else is read as T.
template <class T>
Status read_field(const ReadContext&, const json::Value&, std::optional<T>& out);
// A list: an array (null is not) of T.
template <class T>
Status read_field(const ReadContext&, const json::Value&, std::vector<T>& out);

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

// The members of `object` read as the fields of Record's form into out (by read_fields, so with
// its rules for duplicate, unknown and missing keys; optional members start empty); `skip` as
// there. On error `out` may hold part of the record: read into a local, hand it out on success.
template <class Record>
Status read_record(const ReadContext& ctx, const json::Value& object, Record& out,
                   std::optional<std::string_view> skip = std::nullopt);

// A record read as an object of its own: `v` must be an object (else invalid type, expected the
// form's `expected`). Leaves `out` untouched on error.
template <class Record>
Status read_object(const ReadContext& ctx, const json::Value& v, Record& out);

// One text of a tagged union: the value, the tag step with the union's tag key, then the tagged
// alternative's fields (the tag key skipped). Never a partial message.
template <class Union>
Result<Union> read_message(std::string_view text);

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

template <class T>
Status read_field(const ReadContext& ctx, const json::Value& v, std::optional<T>& out) {
    if (v.kind == json::Value::Kind::Null) {
        out.reset();
        return ok_status();
    }
    T value;
    Status s = read_field(ctx, v, value);
    if (!s) return s;
    out = std::move(value);
    return ok_status();
}

template <class T>
Status read_field(const ReadContext& ctx, const json::Value& v, std::vector<T>& out) {
    if (v.kind != json::Value::Kind::Array) return ctx.invalid_type(v, "a sequence");
    std::vector<T> list(v.items.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        Status s = read_field(ctx, v.items[i], list[i]);
        if (!s) return s;
    }
    out = std::move(list);
    return ok_status();
}

namespace form_detail {

// Calls fn with element i of a tuple of fields (i known only at run time).
template <class Fields, class Fn>
Status with_field(const Fields& fields, [[maybe_unused]] std::size_t i, Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        Status s = ok_status();
        (void)((i == I && (s = fn(std::get<I>(fields)), true)) || ...);
        return s;
    }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

// A missing optional field reads as empty, whatever the member's initializer says.
template <class Record, class Member>
void clear_if_optional(Record& record, const Field<Record, Member>& f) {
    if (f.presence == Presence::optional) record.*f.member = Member{};
}

template <class Fields>
constexpr auto field_specs(const Fields& fields) {
    return std::apply(
        [](const auto&... f) {
            return std::array<FieldSpec, sizeof...(f)>{FieldSpec{f.key, f.presence == Presence::required}...};
        },
        fields);
}

}  // namespace form_detail

template <class Record>
Status read_record(const ReadContext& ctx, const json::Value& object, Record& out,
                   std::optional<std::string_view> skip) {
    static constexpr auto& fields = RecordForm<Record>::fields;
    static_assert(describes_each_member_once<Record>(fields), "a record's form names each member once");
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(fields)>> <= 64, "read_fields takes at most 64");
    static constexpr auto specs = form_detail::field_specs(fields);
    std::apply([&](const auto&... f) { (form_detail::clear_if_optional(out, f), ...); }, fields);
    return read_fields(
        ctx, object, specs,
        [&](std::size_t i, const json::Value& v) {
            return form_detail::with_field(fields, i, [&](const auto& f) { return read_field(ctx, v, out.*f.member); });
        },
        skip);
}

template <class Record>
Status read_object(const ReadContext& ctx, const json::Value& v, Record& out) {
    if (Status s = expect_object(ctx, v, RecordForm<Record>::expected); !s) return s;
    Record record;
    if (Status s = read_record(ctx, v, record); !s) return s;
    out = std::move(record);
    return ok_status();
}

namespace form_detail {

template <class Union, class Alternative>
Result<Union> read_alternative(const ReadContext& ctx, const json::Value& v) {
    Alternative m;
    Status s = read_record(ctx, v, m, UnionForm<Union>::tag_key);
    if (!s) return s.error();
    return Union(std::move(m));
}

// The readers of a union's alternatives, indexed like its tag names.
template <class Union, class... Ts>
constexpr auto alternative_readers(const std::variant<Ts...>*) {
    return std::array{&read_alternative<Union, Ts>...};
}

}  // namespace form_detail

template <class Union>
Result<Union> read_message(std::string_view text) {
    static_assert(tags_differ<Union>(), "each alternative of a union has its own tag value");
    static constexpr auto readers = form_detail::alternative_readers<Union>(static_cast<const Union*>(nullptr));
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error();
    ReadContext ctx(text);
    auto tag = read_tag(ctx, *parsed, UnionForm<Union>::tag_key, tag_names<Union>, UnionForm<Union>::expected);
    if (!tag) return tag.error();
    return readers[*tag](ctx, *parsed);
}

}  // namespace nelvora::protocol
