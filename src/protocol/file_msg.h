#pragma once
// The text messages of the "files" data channel.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace nelvora::protocol {

namespace file_msg {
// A file follows: its path relative to the transfer and the announced byte count.
struct File {
    std::string path;
    std::uint64_t size = 0;
    bool operator==(const File&) const = default;
};
// The current file's data is complete.
struct End {
    bool operator==(const End&) const = default;
};
// Create the folder `path`.
struct Dir {
    std::string path;
    bool operator==(const Dir&) const = default;
};
// The whole transfer is complete.
struct Done {
    bool operator==(const Done&) const = default;
};
// The host's report of success: inbox folder and number of files saved.
struct Saved {
    std::string dir;
    std::uint32_t files = 0;
    bool operator==(const Saved&) const = default;
};
// The host's report of the transfer's first failure.
struct Error {
    std::string msg;
    bool operator==(const Error&) const = default;
};
}  // namespace file_msg

// Tagged with "t"; variants in declared order.
struct FileMsg : std::variant<file_msg::File, file_msg::End, file_msg::Dir, file_msg::Done, file_msg::Saved,
                              file_msg::Error> {
    using variant::variant;
    using File = file_msg::File;
    using End = file_msg::End;
    using Dir = file_msg::Dir;
    using Done = file_msg::Done;
    using Saved = file_msg::Saved;
    using Error = file_msg::Error;
};

// Appends the message's compact JSON text to out; cannot fail.
void write_file_msg(const FileMsg& msg, std::string& out);

// One "files" text message as a FileMsg, or an error value; never a partial message.
Result<FileMsg> read_file_msg(std::string_view text);

}  // namespace nelvora::protocol
