#include "files/file_sender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <memory>
#include <thread>

#include "core/gst_ptr.h"
#include "files/file_handle.h"
#include "files/lossy_utf8.h"

namespace nelvora {

namespace fs = std::filesystem;
using protocol::FileMsg;

namespace {

std::string sending_note(std::size_t files) { return "Sending " + std::to_string(files) + " file(s)…"; }

enum class ChunkWait { Ready, Closed, Answered };

// Waits while the channel holds too much; the host's answer, or a channel that stops being open,
// ends the transfer. `look` is the chunk's one look at the slot, taken before its read: a wake
// since then is not lost.
ChunkWait wait_for_room(FileChannel& channel, const TransferSlot& slot, TransferSlot::Look look) {
    while (true) {
        if (channel.buffered_amount() <= max_buffered_bytes) return ChunkWait::Ready;
        if (look.answered) return ChunkWait::Answered;
        if (!channel.is_open()) return ChunkWait::Closed;
        slot.wait_past(look.wakes);
        look = slot.look();
    }
}

// A chunk's own storage, filled by the read and handed to the channel as it is.
struct ChunkStorage {
    void operator()(std::uint8_t* bytes) const { g_free(bytes); }
};

std::unique_ptr<std::uint8_t, ChunkStorage> new_chunk() {
    return std::unique_ptr<std::uint8_t, ChunkStorage>(static_cast<std::uint8_t*>(g_malloc(max_chunk_bytes)));
}

enum class Outcome { Sent, Interrupted, Answered };

}  // namespace

std::optional<std::string> dropped_name(const fs::path& path, fs::path& walk_path) {
    std::string text = path.native();
    while (true) {
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        if (text.size() > 2 && text.ends_with("/.")) {
            text.resize(text.size() - 2);
            continue;
        }
        break;
    }
    std::string name = text.substr(text.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    walk_path = text;
    return lossy_utf8(name);
}

void run_file_sender(const std::vector<fs::path>& paths, ViewerShared& viewer, const WakeCallback& wake,
                     FileChannel& channel, const SenderClock& now) {
    std::vector<SendEntry> entries;
    for (const fs::path& path : paths) {
        fs::path walk_path;
        if (auto name = dropped_name(path, walk_path)) collect_send_entries(walk_path, *name, entries);
    }

    SenderStatus status{viewer, wake, 0};
    std::size_t file_count = 0;
    for (const SendEntry& entry : entries) {
        status.bytes_total += entry.size;
        if (!entry.is_dir) ++file_count;
    }
    const std::string note = sending_note(file_count);
    set_transfer_status(status, 0, SenderProgress::Sending, note);

    const TransferSlot& slot = viewer.transfer;
    channel.watch_room(max_buffered_bytes, slot.waker());
    auto chunk = new_chunk();
    auto last_progress = now();
    std::uint64_t bytes_sent = 0;

    // One entry; once the host has answered (it failed and ignores everything until Done), the
    // rest of the data is not worth sending.
    auto send_entry = [&](const SendEntry& entry) -> Outcome {
        if (slot.look().answered) return Outcome::Answered;
        if (entry.is_dir) return send_file_msg(channel, FileMsg::Dir{entry.rel_path}) ? Outcome::Sent : Outcome::Interrupted;

        FileHandle file = open_regular_file(entry.abs_path);
        if (!file.is_open()) return Outcome::Sent;  // skipped without a word
        if (!send_file_msg(channel, FileMsg::File{entry.rel_path, entry.size})) return Outcome::Interrupted;
        std::uint64_t remaining = entry.size;
        while (remaining > 0) {
            TransferSlot::Look look = slot.look();
            if (look.answered) return Outcome::Answered;
            std::size_t want = std::size_t(std::min<std::uint64_t>(remaining, max_chunk_bytes));
            std::size_t n = read_some(file, std::span(chunk.get(), want));
            if (n == 0) break;  // the file shrank or cannot be read: its data ends here
            switch (wait_for_room(channel, slot, look)) {
                case ChunkWait::Ready: break;
                case ChunkWait::Closed: return Outcome::Interrupted;
                case ChunkWait::Answered: return Outcome::Answered;
            }
            // The message owns the storage the read filled; the next chunk gets new storage.
            GBytesPtr message(g_bytes_new_take(chunk.release(), n));
            chunk = new_chunk();
            if (!channel.send_bytes(message.get())) return Outcome::Interrupted;
            bytes_sent += n;
            remaining -= n;
            if (now() - last_progress > progress_interval) {
                if (!set_transfer_status(status, bytes_sent, SenderProgress::Sending, note)) return Outcome::Answered;
                last_progress = now();
            }
        }
        return send_file_msg(channel, FileMsg::End{}) ? Outcome::Sent : Outcome::Interrupted;
    };

    for (const SendEntry& entry : entries) {
        Outcome outcome = send_entry(entry);
        if (outcome == Outcome::Interrupted) {
            set_transfer_status(status, bytes_sent, SenderProgress::Interrupted, "Transfer interrupted.");
            return;
        }
        if (outcome == Outcome::Answered) break;
    }
    // Written before Done, so the host's answer always lands after it and keeps the final
    // byte count. Done also clears a failed host, so the next transfer starts afresh.
    set_transfer_status(status, bytes_sent, SenderProgress::Sending, "Finishing…");
    if (!send_file_msg(channel, FileMsg::Done{})) {
        // No answer can come now; the status must not wait for one for ever.
        set_transfer_status(status, bytes_sent, SenderProgress::Interrupted, "Transfer interrupted.");
    }
}

Status start_file_sender(ChannelSlotRef files, ViewerSharedRef viewer, WakeCallback wake, std::vector<fs::path> paths) {
    GObjectPtr<GstWebRTCDataChannel> channel;
    if (files) {
        std::lock_guard guard(files->lock);
        if (files->channel) channel.reset(GST_WEBRTC_DATA_CHANNEL(g_object_ref(files->channel.get())));
    }
    if (!channel) return Error("no files channel");
    if (!viewer) return Error("no viewer");
    Status claimed = viewer->transfer.claim();
    if (!claimed) return claimed;

    try {
        std::thread([channel = std::move(channel), viewer, wake = std::move(wake), paths = std::move(paths)] {
            GstFileChannel files_channel(channel.get());
            run_file_sender(paths, *viewer, wake, files_channel);
            viewer->transfer.release();
        }).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "cannot start the file sender: %s\n", error.what());
        std::abort();
    }
    return ok_status();
}

}  // namespace nelvora
