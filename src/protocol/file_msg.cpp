/*
 * Describes FileMsg for the generic record reader and writer. UnionForm names "t" as the key that
 * carries a message's tag, and each RecordForm gives one alternative's tag string and its JSON key
 * to member pairs. Each of the six FileMsg alternatives has its RecordForm here. write_file_msg
 * and read_file_msg only forward to write_message and read_message for FileMsg.
 */
#include "protocol/file_msg.h"

#include "protocol/record_reader.h"
#include "protocol/record_writer.h"

namespace nelvora::protocol {

template <>
struct UnionForm<FileMsg> {
    static constexpr std::string_view tag_key = "t";
    static constexpr std::string_view expected = "internally tagged enum FileMsg";
};

template <>
struct RecordForm<file_msg::File> {
    using M = file_msg::File;
    static constexpr std::string_view tag = "file";
    // The JSON keys equal the member names, e.g. {"t":"file","path":"a/b.txt","size":12}.
    static constexpr std::tuple fields{field("path", &M::path), field("size", &M::size)};
};

// End and Done take no fields: every member but the tag is skipped.
template <>
struct RecordForm<file_msg::End> {
    static constexpr std::string_view tag = "end";
    static constexpr std::tuple<> fields{};
};

template <>
struct RecordForm<file_msg::Dir> {
    using M = file_msg::Dir;
    static constexpr std::string_view tag = "dir";
    static constexpr std::tuple fields{field("path", &M::path)};
};

template <>
struct RecordForm<file_msg::Done> {
    static constexpr std::string_view tag = "done";
    static constexpr std::tuple<> fields{};
};

template <>
struct RecordForm<file_msg::Saved> {
    using M = file_msg::Saved;
    static constexpr std::string_view tag = "saved";
    static constexpr std::tuple fields{field("dir", &M::dir), field("files", &M::files)};
};

template <>
struct RecordForm<file_msg::Error> {
    using M = file_msg::Error;
    static constexpr std::string_view tag = "error";
    static constexpr std::tuple fields{field("msg", &M::msg)};
};

void write_file_msg(const FileMsg& msg, std::string& out) { write_message(out, msg); }

Result<FileMsg> read_file_msg(std::string_view text) { return read_message<FileMsg>(text); }

}  // namespace nelvora::protocol
