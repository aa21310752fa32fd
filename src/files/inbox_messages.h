#pragma once
// The host's handling of the "files" messages against its inbox folder. The caller holds
// `inbox.lock`; the result is the reply to send, if any.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "files/inbox_state.h"
#include "protocol/file_msg.h"

namespace nelvora {

// One text message: create a folder or file, close a file, or finish the transfer.
std::optional<protocol::FileMsg> handle_file_msg(InboxState& inbox, std::string_view text);

// One binary message: the next bytes of the open file, up to its announced size.
std::optional<protocol::FileMsg> write_chunk(InboxState& inbox, std::span<const std::uint8_t> bytes);

}  // namespace nelvora
