#pragma once
// The compact writers derived from a record's form (record_form.h): fields in the form's order,
// an optional field left out while it holds its empty value, a message's tag first.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "protocol/json.h"
#include "protocol/record_form.h"

namespace nelvora::protocol {

// One field value. A record that other records hold declares its own overload beside its type.
inline void write_value(std::string& out, const std::string& s) { json::write_string(out, s); }
inline void write_value(std::string& out, bool b) { json::write_bool(out, b); }
inline void write_value(std::string& out, std::uint8_t n) { json::write_uint(out, n); }
inline void write_value(std::string& out, std::uint32_t n) { json::write_uint(out, n); }
inline void write_value(std::string& out, std::uint64_t n) { json::write_uint(out, n); }
inline void write_value(std::string& out, double d) { json::write_double(out, d); }

template <class T>
void write_value(std::string& out, const std::optional<T>& v) {
    if (v) {
        write_value(out, *v);
    } else {
        out.append("null");
    }
}

// Appends the fields of Record's form as "key":value pairs, each but the first after a comma;
// `first` says whether one is written yet and is updated.
template <class Record>
void write_fields(std::string& out, const Record& record, bool& first) {
    static_assert(describes_each_member_once<Record>(RecordForm<Record>::fields),
                  "a record's form names each member once");
    auto write_one = [&]<class Member>(const Field<Record, Member>& f) {
        const Member& value = record.*f.member;
        if (f.presence == Presence::optional && value == Member{}) return;
        if (!first) out.push_back(',');
        first = false;
        json::write_key(out, f.key);
        write_value(out, value);
    };
    std::apply([&](const auto&... f) { (write_one(f), ...); }, RecordForm<Record>::fields);
}

// A plain record as one object: {"key":value,...}.
template <class Record>
void write_object(std::string& out, const Record& record) {
    bool first = true;
    out.push_back('{');
    write_fields(out, record, first);
    out.push_back('}');
}

// A message of a tagged union: {"<tag key>":"<tag>","key":value,...}.
template <class Union>
void write_message(std::string& out, const Union& msg) {
    static_assert(tags_differ<Union>(), "each alternative of a union has its own tag value");
    std::visit(
        [&]<class Alternative>(const Alternative& m) {
            bool first = false;
            out.push_back('{');
            json::write_key(out, UnionForm<Union>::tag_key);
            json::write_string(out, RecordForm<Alternative>::tag);
            write_fields(out, m, first);
            out.push_back('}');
        },
        msg);
}

}  // namespace nelvora::protocol
