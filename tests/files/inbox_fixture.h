#pragma once
// A host inbox in a fresh temporary folder, with helpers that speak FileMsg to it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/inbox_messages.h"
#include "files/inbox_state.h"
#include "protocol/file_msg.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nelvora::testing {

using protocol::FileMsg;

inline std::string json_of(const FileMsg& msg) {
    std::string text;
    protocol::write_file_msg(msg, text);
    return text;
}

class InboxFixture : public ::testing::Test {
protected:
    InboxFixture() { env.set("NELVORA_INBOX", inbox.string()); }

    std::optional<FileMsg> send(const FileMsg& msg) { return handle_file_msg(state, json_of(msg)); }
    std::optional<FileMsg> chunk(std::string_view bytes) {
        return write_chunk(state, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // One whole file: File, its bytes as one chunk, End; the first reply, if any.
    std::optional<FileMsg> send_file(const std::string& path, std::string_view bytes) {
        if (auto r = send(FileMsg::File{path, bytes.size()})) return r;
        if (auto r = chunk(bytes)) return r;
        return send(FileMsg::End{});
    }
    std::optional<FileMsg> saved(std::uint32_t files) const { return FileMsg(FileMsg::Saved{inbox.string(), files}); }

    TempDir root;
    std::filesystem::path inbox = root.path() / "inbox";
    std::filesystem::path outside = root.path() / "outside";
    ScopedEnv env;
    InboxState state;
};

}  // namespace nelvora::testing
