/*
 * Describes the JSON form of each client message to the generic writer. The variant is tagged by a
 * "type" key, and each alternative gives its tag value and its fields with their keys. Both
 * write_client_msg overloads hand the message to write_message together with these forms.
 */
#include "protocol/client_msg.h"

#include "protocol/record_writer.h"

namespace nelvora::protocol {

template <>
struct UnionForm<ClientMsg> {
    // The key that carries each alternative's tag in the JSON object.
    static constexpr std::string_view tag_key = "type";
    static constexpr std::string_view expected = "internally tagged enum ClientMsg";
};

template <>
struct RecordForm<client_msg::Register> {
    using M = client_msg::Register;
    static constexpr std::string_view tag = "register";
    // Each field pairs a JSON key with the member it is written from.
    static constexpr std::tuple fields{field("key", &M::key)};
};

template <>
struct RecordForm<client_msg::Connect> {
    using M = client_msg::Connect;
    static constexpr std::string_view tag = "connect";
    static constexpr std::tuple fields{field("to", &M::to)};
};

template <>
struct RecordForm<client_msg::Signal> {
    using M = client_msg::Signal;
    static constexpr std::string_view tag = "signal";
    // A signal carries its session and its data, under the keys "session" and "data".
    static constexpr std::tuple fields{field("session", &M::session), field("data", &M::data)};
};

template <>
struct RecordForm<client_msg::Bye> {
    using M = client_msg::Bye;
    static constexpr std::string_view tag = "bye";
    static constexpr std::tuple fields{field("session", &M::session)};
};

// Appends to `out` without clearing it first.
void write_client_msg(const ClientMsg& msg, std::string& out) { write_message(out, msg); }

// Starts from an empty string, so the result is only this message.
std::string write_client_msg(const ClientMsg& msg) {
    std::string out;
    write_client_msg(msg, out);
    return out;
}

}  // namespace nelvora::protocol
