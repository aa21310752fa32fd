#pragma once
// A "files" channel for the sender's tests: records what is sent, answers with scripted
// buffered amounts and ready states, and can hand everything to a real host inbox.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_channel.h"
#include "files/inbox_messages.h"
#include "files/transfer_progress.h"
#include "protocol/file_msg.h"

namespace nelvora::testing {

struct SentMessage {
    bool text = false;
    std::string bytes;
};

class FakeChannel : public FileChannel {
public:
    bool send_text(const std::string& text) override { return record({true, text}); }
    bool send_bytes(GBytes* bytes) override {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        return record({false, std::string(data, size)});
    }
    std::uint64_t buffered_amount() override { return buffered ? buffered(buffered_calls++) : 0; }
    bool is_open() override { return open ? open(open_calls++) : true; }
    void watch_room(std::uint64_t bound, std::function<void()> wake) override {
        std::lock_guard guard(watch_lock);
        watched_bound = bound;
        room_wake = std::move(wake);
    }
    // What the channel's signals do: the amount fell to the bound, or the state changed.
    void signal_room() {
        std::function<void()> wake;
        {
            std::lock_guard guard(watch_lock);
            wake = room_wake;
        }
        if (wake) wake();
    }

    // One word per message: the text messages' tags, "chunk" for binary ones.
    std::vector<std::string> kinds() const {
        static const char* const tags[] = {"file", "end", "dir", "done", "saved", "error"};
        std::vector<std::string> out;
        for (const auto& m : sent) out.push_back(m.text ? tags[protocol::read_file_msg(m.bytes).value().index()] : "chunk");
        return out;
    }

    std::vector<SentMessage> sent;
    std::function<std::uint64_t(int call)> buffered;
    std::function<bool(int call)> open;
    // Called for every message; false makes the send fail.
    std::function<bool(const SentMessage&)> on_send;
    int buffered_calls = 0;
    int open_calls = 0;
    std::mutex watch_lock;
    std::uint64_t watched_bound = 0;
    std::function<void()> room_wake;

private:
    bool record(SentMessage m) {
        sent.push_back(m);
        return on_send ? on_send(sent.back()) : true;
    }
};

// Hands every message to `inbox` and its replies to on_files_reply, as the two peers would.
inline std::function<bool(const SentMessage&)> loopback(InboxState& inbox, const ViewerSharedRef& viewer,
                                                        const WakeCallback& wake) {
    return [&inbox, viewer, wake](const SentMessage& m) {
        std::optional<protocol::FileMsg> reply;
        if (m.text) {
            reply = handle_file_msg(inbox, m.bytes);
        } else {
            reply = write_chunk(inbox, std::span(reinterpret_cast<const std::uint8_t*>(m.bytes.data()), m.bytes.size()));
        }
        if (reply) {
            std::string text;
            protocol::write_file_msg(*reply, text);
            on_files_reply(text, viewer, wake);
        }
        return true;
    };
}

}  // namespace nelvora::testing
