#pragma once
// The controller's side of a transfer: walk the dropped paths, send them on "files", and keep
// the progress in the viewer's transfer slot.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "files/file_channel.h"
#include "files/send_walk.h"
#include "files/transfer_progress.h"
#include "shared/channel_slot.h"
#include "shared/peer_event.h"
#include "shared/viewer_shared.h"

namespace nelvora {

// Largest binary message; the sender reads each chunk straight into the message's storage.
inline constexpr std::size_t max_chunk_bytes = 16384;
// The sender waits before the next chunk while the channel holds more than this, until the
// channel reports it has drained to it.
inline constexpr std::uint64_t max_buffered_bytes = 2097152;
// Progress writes during the data come no closer together than this.
inline constexpr std::chrono::milliseconds progress_interval{120};

// Refuses (an error value the user is not shown) when there is no "files" channel or a
// transfer is running; otherwise marks the transfer running and starts its detached sender.
Status start_file_sender(ChannelSlotRef files, ViewerSharedRef viewer, WakeCallback wake,
                         std::vector<std::filesystem::path> paths);

// The clock progress writes are spaced on; tests move one by hand.
using SenderClock = std::function<std::chrono::steady_clock::time_point()>;

// The sender thread's body: one whole transfer on `channel`.
void run_file_sender(const std::vector<std::filesystem::path>& paths, ViewerShared& viewer,
                     const WakeCallback& wake, FileChannel& channel,
                     const SenderClock& now = std::chrono::steady_clock::now);

// The dropped item's own name, or nothing for a path without one ("/", a path ending in "..").
// `walk_path` becomes the path without trailing "/" or "/.", which a walk must not follow.
std::optional<std::string> dropped_name(const std::filesystem::path& path, std::filesystem::path& walk_path);

}  // namespace nelvora
