#pragma once
// The one description of a wire record, from which its reader (record_reader.h) and its writer
// (record_writer.h) are derived.
//
// A record's form is a specialisation of RecordForm naming each field once: its JSON key, the
// member it fills and whether it is required. Fields are listed in the order they are written.
// A message of a tagged union also names its tag value; the union's form names the tag key, and
// its table of tag values follows the order of the variant's alternatives, so there is no
// numbering to keep in step.
//
//     template <>
//     struct RecordForm<peer_msg::Kd> {
//         static constexpr std::string_view tag = "kd";
//         static constexpr std::tuple fields{field("code", &peer_msg::Kd::code),
//                                            optional_field("r", &peer_msg::Kd::r)};
//     };
//
// A record read as an object of its own also gives `expected`, the text of its "invalid type"
// error ("struct Sdp"). Forms live in the file of the reader and writer that use them; a record
// that messages of another file hold also declares its read_field and write_value beside its type
// (signal_data.h).

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace nelvora::protocol {

// A missing required field makes the record invalid. A missing optional field reads as its
// type's empty value (absent, false, an empty list), whatever the member's initializer, and a
// field holding that value is left out when written: what the writer leaves out reads back.
enum class Presence { required, optional };

template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    Presence presence;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member, Presence::required};
}

template <class Record, class Member>
constexpr Field<Record, Member> optional_field(std::string_view key, Member Record::*member) {
    return {key, member, Presence::optional};
}

// Specialised for each record: `fields`, and `tag` or `expected` as above.
template <class Record>
struct RecordForm;

// Specialised for each tagged union: `tag_key` ("t", "type") and `expected`, the text of its
// "invalid type" error ("internally tagged enum PeerMsg").
template <class Union>
struct UnionForm;

// --- checks every form must pass (the readers and writers assert them) ---

namespace form_detail {

// Converts to any member type, to count an aggregate's members by how many it takes.
struct AnyMember {
    template <class T>
    operator T() const;
};

template <class T, std::size_t... I>
constexpr bool takes_initializers(std::index_sequence<I...>) {
    return requires { T{(void(I), AnyMember{})...}; };
}

template <class Field1, class Field2>
constexpr bool same_member(const Field1& a, const Field2& b) {
    if constexpr (std::is_same_v<decltype(a.member), decltype(b.member)>) {
        return a.member == b.member;
    } else {
        return false;
    }
}

template <std::size_t N>
constexpr bool distinct(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (names[i] == names[j]) return false;
    return true;
}

}  // namespace form_detail

// The number of members of an aggregate record.
template <class Record, std::size_t N = 0>
constexpr std::size_t member_count() {
    if constexpr (form_detail::takes_initializers<Record>(std::make_index_sequence<N + 1>{})) {
        return member_count<Record, N + 1>();
    } else {
        return N;
    }
}

// A sound form names each member of its record exactly once, under keys that differ.
template <class Record, class Fields>
constexpr bool describes_each_member_once(const Fields& fields) {
    return std::apply(
        [](const auto&... f) {
            // Each field may match only itself, by member and by key.
            std::size_t matches = 0;
            [[maybe_unused]] auto count_matches = [&](const auto& a) {
                ((matches += form_detail::same_member(a, f) || a.key == f.key), ...);
            };
            (count_matches(f), ...);
            return matches == sizeof...(f) && sizeof...(f) == member_count<Record>();
        },
        fields);
}

// The tag values of a union's alternatives, in the variant's order.
template <class... Ts>
constexpr std::array<std::string_view, sizeof...(Ts)> tags_of(const std::variant<Ts...>*) {
    return {RecordForm<Ts>::tag...};
}

template <class Union>
inline constexpr auto tag_names = tags_of(static_cast<const Union*>(nullptr));

// A sound union gives each alternative its own tag value.
template <class Union>
constexpr bool tags_differ() {
    return form_detail::distinct(tag_names<Union>);
}

}  // namespace nelvora::protocol
