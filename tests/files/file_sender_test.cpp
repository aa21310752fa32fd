/*
 * Drives run_file_sender against a FakeChannel and checks the messages it sends and the status
 * notes it publishes in the viewer's transfer slot. Each wake snapshots that slot into `writes`,
 * so notes() and last() replay every published status in order. connect_host loops each sent
 * message into a real InboxState writing to the NELVORA_INBOX folder, and feeds the host's replies
 * back through on_files_reply, as between two peers. Other tests script the channel's buffered
 * amount, open state and send results to reach the waiting, interrupted and throttled paths.
 */
#include "files/file_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_channel.h"
#include "files/inbox_state.h"
#include "support/no_file_override.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nelvora::testing {
namespace {

namespace fs = std::filesystem;
using protocol::FileMsg;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Byte i is (i * 7) mod 251, zero bytes included; 251 does not divide the 16384-byte chunk size,
// so a chunk that is swapped, repeated or shifted changes the received content.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = char((i * 7) % 251);
    return out;
}

class FileSender : public ::testing::Test {
protected:
    // Set in the constructor body, after the members exist, so the host inbox in connect_host
    // writes into this test's temporary folder.
    FileSender() { env.set("NELVORA_INBOX", inbox.string()); }

    // Blocks until the sender returns; with no clock argument the sender's default clock is used.
    void run(const std::vector<fs::path>& paths) { run_file_sender(paths, *viewer, wake, channel); }
    // Without this, on_send stays empty: every send succeeds and no host receives or answers
    // anything.
    void connect_host() { channel.on_send = loopback(host, viewer, wake); }
    // An empty TransferStatus stands for "no wake happened".
    TransferStatus last() const { return writes.empty() ? TransferStatus{} : writes.back(); }
    Strings notes() const {
        Strings out;
        for (const auto& w : writes) out.push_back(w.note);
        return out;
    }

    TempDir root;
    fs::path src = root.path() / "src";
    fs::path inbox = root.path() / "inbox";
    ScopedEnv env;
    ViewerSharedRef viewer = std::make_shared<ViewerShared>();
    std::vector<TransferStatus> writes;  // the slot at every wake
    // A wake that finds the slot empty records the note "<absent>", so such a wake would show up
    // in notes().
    WakeCallback wake = [this] {
        writes.push_back(viewer->transfer.snapshot().value_or(TransferStatus{"<absent>"}));
    };
    FakeChannel channel;
    InboxState host;
};

TEST_F(FileSender, TreeArrivesWholeInOrderedMessages) {
    const std::string big = pattern(40000);
    fs::create_directories(src / "top/empty");
    fs::create_directories(src / "top/sub");
    write_text(src / "top/a.bin", big);
    write_text(src / "top/sub/b.txt", "bee");
    write_text(src / "single.txt", "one");
    connect_host();

    // "src/missing" does not exist and "/" and "src/.." have no last name to send under, so only
    // the three files are counted; "top/" is still sent as "top".
    run({src / "top/", src / "single.txt", src / "missing", "/", src / ".."});

    // Per item: Dir alone, or File, its chunks and End; Done last.
    std::set<std::string> dirs;
    std::map<std::string, std::vector<std::size_t>> chunks;
    std::string open_file;
    ASSERT_FALSE(channel.sent.empty());
    // The loop stops before the last message, which must be Done; a binary chunk is only valid
    // between a File and its End, and a Dir or File may not start while a file is open.
    for (std::size_t i = 0; i + 1 < channel.sent.size(); ++i) {
        const SentMessage& m = channel.sent[i];
        if (!m.text) {
            ASSERT_FALSE(open_file.empty());
            ASSERT_LE(m.bytes.size(), max_chunk_bytes);
            chunks[open_file].push_back(m.bytes.size());
            continue;
        }
        FileMsg msg = protocol::read_file_msg(m.bytes).value();
        if (auto* dir = std::get_if<FileMsg::Dir>(&msg)) {
            ASSERT_TRUE(open_file.empty());
            dirs.insert(dir->path);
        } else if (auto* file = std::get_if<FileMsg::File>(&msg)) {
            ASSERT_TRUE(open_file.empty());
            open_file = file->path;
            // Creates the entry even for a file sent with no chunks, so the map comparison would
            // still see it.
            chunks[open_file];
        } else {
            ASSERT_TRUE(std::holds_alternative<FileMsg::End>(msg)) << m.bytes;
            open_file.clear();
        }
    }
    EXPECT_EQ(channel.kinds().back(), "done");
    // Only the empty folder gets a Dir message; "top/sub" exists at the host because its file's
    // path creates it.
    EXPECT_EQ(dirs, std::set<std::string>{"top/empty"});
    // 16384 + 16384 + 7232 = 40000: every chunk is full size except the last.
    EXPECT_EQ(chunks, (std::map<std::string, std::vector<std::size_t>>{
                          {"top/a.bin", {16384, 16384, 7232}}, {"top/sub/b.txt", {3}}, {"single.txt", {3}}}));

    EXPECT_EQ(read_text(inbox / "top/a.bin"), big);
    EXPECT_EQ(read_text(inbox / "top/sub/b.txt"), "bee");
    EXPECT_EQ(read_text(inbox / "single.txt"), "one");
    EXPECT_TRUE(fs::is_empty(inbox / "top/empty"));

    // The host answers while Done is being sent: that answer is the last word.
    EXPECT_EQ(notes(), (Strings{"Sending 3 file(s)…", "Finishing…",
                                "3 file(s) saved to " + inbox.string() + " on the remote device."}));
    // 40006 = 40000 + 3 + 3, given both as bytes sent and as the total.
    EXPECT_EQ(last(), (TransferStatus{notes().back(), 40006, 40006, true, false}));
}

// Nothing is sendable, yet Done still goes out and the host answers with a count of 0.
TEST_F(FileSender, NothingUsableStillEndsWithDone) {
    connect_host();
    run({src / "missing", "/"});
    EXPECT_EQ(channel.kinds(), Strings{"done"});
    EXPECT_EQ(notes(), (Strings{"Sending 0 file(s)…", "Finishing…",
                                "0 file(s) saved to " + inbox.string() + " on the remote device."}));
}

// The file's size counts toward the total and it counts in "Sending 1 file(s)…", but it is never
// sent; with no host connected no Saved note follows.
TEST_F(FileSender, UnreadableFileIsSkippedButCounted) {
    fs::create_directories(src);
    write_text(src / "locked", "12345");
    fs::permissions(src / "locked", fs::perms::none);
    {
        NoFileOverride as_a_user;
        // Confirms the open fails under this scope before the sender is run, so the test cannot
        // pass by reading the file.
        ASSERT_FALSE(open_regular_file(src / "locked").is_open());
        run({src / "locked"});
    }
    EXPECT_EQ(channel.kinds(), Strings{"done"});
    EXPECT_EQ(notes(), (Strings{"Sending 1 file(s)…", "Finishing…"}));
    // 0 of 5 bytes sent: the unreadable file's 5 bytes stay in the total.
    EXPECT_EQ(last(), (TransferStatus{"Finishing…", 0, 5, false, false}));
}

// What ends a sender's wait for room on a channel holding more than the bound.
struct RoomWaitCase {
    const char* name;
    // Called on the test thread after the sender's first is_open look; it changes the scripted
    // state and wakes the sender one way or another.
    void (*happen)(FakeChannel& channel, std::atomic<bool>& full, std::atomic<bool>& open, ViewerSharedRef viewer);
    Strings kinds;
    std::vector<std::string> notes;
    int looks;  // at the buffered amount, over the whole transfer
};

class FileSenderWaitingForRoom : public FileSender, public ::testing::WithParamInterface<RoomWaitCase> {};

// The sender waits above the bound without looking again until something wakes it: the
// test acts once the sender has seen the channel full and open, and only that act lets it
// go on, whether it comes before the sender sleeps or after.
TEST_P(FileSenderWaitingForRoom, WakesOnItsEventOnly) {
    const RoomWaitCase& c = GetParam();
    fs::create_directories(src);
    write_text(src / "f", pattern(20000));
    std::atomic<bool> full{true}, open{true};
    std::promise<void> looked;
    // One byte over max_buffered_bytes while `full`, exactly the bound otherwise; the drained case
    // shows the sender goes on at the bound itself.
    channel.buffered = [&](int) -> std::uint64_t { return full ? max_buffered_bytes + 1 : max_buffered_bytes; };
    // The sender's last look before it waits.
    channel.open = [&](int call) {
        // Read before the promise is set, so this call reports the state from before the test
        // acts.
        const bool now = open;
        // Only call 0 fulfils the promise; a second set_value on the same promise would throw.
        if (call == 0) looked.set_value();
        return now;
    };

    // Run on another thread because the sender blocks in its wait until the test acts.
    auto sender = std::async(std::launch::async, [&] { run({src / "f"}); });
    ASSERT_EQ(looked.get_future().wait_for(60s), std::future_status::ready);
    c.happen(channel, full, open, viewer);
    // If the sender is still stuck, closing the channel and signalling lets it return, so get()
    // and the fixture's teardown do not hang.
    if (sender.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "the sender did not wake";
        open = false;
        channel.signal_room();
    }
    sender.get();

    // The sender registered the bound it waits for: it is woken when the buffered amount falls to
    // max_buffered_bytes.
    EXPECT_EQ(channel.watched_bound, max_buffered_bytes);
    EXPECT_EQ(channel.kinds(), c.kinds);
    EXPECT_EQ(notes(), c.notes);
    // Counts calls to buffered_amount over the whole run, so a sender that polled instead of
    // sleeping would give more.
    EXPECT_EQ(channel.buffered_calls, c.looks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSenderWaitingForRoom,
    ::testing::Values(
        RoomWaitCase{"drained",
                     [](FakeChannel& channel, auto& full, auto&, auto) {
                         // Order matters: `full` is cleared before the wake, so the sender's next
                         // look finds room.
                         full = false;
                         channel.signal_room();
                     },
                     {"file", "chunk", "chunk", "end", "done"},
                     {"Sending 1 file(s)…", "Finishing…"},
                     3},  // full, then after the wake, then once for the second chunk
        RoomWaitCase{"closed",
                     [](FakeChannel& channel, auto&, auto& open, auto) {
                         // The amount stays above the bound, so only the closed state can end the
                         // wait: no chunk and no Done are sent.
                         open = false;
                         channel.signal_room();
                     },
                     {"file"},
                     {"Sending 1 file(s)…", "Transfer interrupted."},
                     2},
        // The host's answer wakes the sender through the reply handler, not the channel.
        RoomWaitCase{"answered",
                     [](FakeChannel&, auto&, auto&, ViewerSharedRef viewer) {
                         // on_files_reply gets an empty wake callback, so no note is recorded for
                         // the error; the sender still stops before any chunk and sends Done.
                         std::string text;
                         protocol::write_file_msg(FileMsg::Error{"disk full"}, text);
                         on_files_reply(text, viewer, {});
                     },
                     {"file", "done"},
                     {"Sending 1 file(s)…"},
                     2}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailingSend {
    const char* name;
    int failing;  // index of the message whose send fails
    Strings kinds;
    // Expected bytes_sent in the final "Transfer interrupted." status.
    std::uint64_t bytes_sent;
};

class FileSenderSendFails : public FileSender, public ::testing::WithParamInterface<FailingSend> {};

TEST_P(FileSenderSendFails, InterruptsAndSendsNothingMore) {
    const FailingSend& c = GetParam();
    fs::create_directories(src / "top/empty");
    write_text(src / "f", pattern(20000));
    int count = 0;
    // Only the send at index `failing` fails; later sends would succeed and be recorded, so the
    // kinds prove that nothing follows the failure.
    channel.on_send = [&](const SentMessage&) { return count++ != c.failing; };
    // "top" holds only an empty folder (one Dir) and "f" is 20000 bytes (File, 16384- and
    // 3616-byte chunks, End), so the messages are Dir, File, chunk, chunk, End, Done at indices 0
    // to 5.
    run({src / "top", src / "f"});
    EXPECT_EQ(channel.kinds(), c.kinds);
    // bytes_sent counts only chunks sent successfully: a failed second chunk leaves 16384, a
    // failed End leaves all 20000.
    EXPECT_EQ(last(), (TransferStatus{"Transfer interrupted.", c.bytes_sent, 20000, true, true}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSenderSendFails,
                         ::testing::Values(FailingSend{"dir", 0, {"dir"}, 0},
                                           FailingSend{"file", 1, {"dir", "file"}, 0},
                                           FailingSend{"firstChunk", 2, {"dir", "file", "chunk"}, 0},
                                           FailingSend{"secondChunk", 3, {"dir", "file", "chunk", "chunk"}, 16384},
                                           FailingSend{"end", 4, {"dir", "file", "chunk", "chunk", "end"}, 20000},
                                           // No answer can follow a Done that was not sent.
                                           FailingSend{"done", 5, {"dir", "file", "chunk", "chunk", "end", "done"}, 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSender, ProgressIsWrittenAtMostEvery120Milliseconds) {
    fs::create_directories(src);
    write_text(src / "f", pattern(3 * max_chunk_bytes));
    // The first chunk takes a little longer than the interval, the others no time at all.
    std::chrono::steady_clock::time_point now{};
    int chunks = 0;
    channel.on_send = [&](const SentMessage& m) {
        // Only the first binary send advances time, by one millisecond more than
        // progress_interval.
        if (!m.text && chunks++ == 0) now += progress_interval + std::chrono::milliseconds(1);
        return true;
    };
    run_file_sender({src / "f"}, *viewer, wake, channel, [&] { return now; });
    std::vector<std::uint64_t> sent;
    for (const auto& w : writes) sent.push_back(w.bytes_sent);
    EXPECT_EQ(notes(), (Strings{"Sending 1 file(s)…", "Sending 1 file(s)…", "Finishing…"}));
    // After the first chunk more than the interval has passed, so 16384 is published; chunks two
    // and three take no time, so nothing is written again until Finishing at 3 × 16384 = 49152.
    EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, max_chunk_bytes, 3 * max_chunk_bytes}));
}

TEST_F(FileSender, HostErrorEndsTheTransferAndStays) {
    fs::create_directories(src);
    // The host refuses this name; the error text below shows it is treated as an unsafe path.
    write_text(src / "bad:name", pattern(20000));
    write_text(src / "big.bin", pattern(100000));
    connect_host();

    run({src / "bad:name", src / "big.bin"});

    // The host refused the first file; nothing more is worth sending, but Done clears its failure.
    EXPECT_EQ(channel.kinds(), (Strings{"file", "done"}));
    EXPECT_FALSE(host.failed);
    const std::string error = "The remote device could not save the files: unsafe path refused: bad:name";
    EXPECT_EQ(notes(), (Strings{"Sending 2 file(s)…", error}));
    // 0 bytes sent: the refusal answers the File message through loopback before any chunk goes
    // out; the total is 20000 + 100000 = 120000.
    EXPECT_EQ(last(), (TransferStatus{error, 0, 120000, true, true}));

    // The next transfer runs normally.
    Status claimed = viewer->transfer.claim();
    ASSERT_TRUE(claimed.ok());
    // Clears only the recorded messages; the host's failure was already cleared by the first run's
    // Done.
    channel.sent.clear();
    run({src / "big.bin"});
    viewer->transfer.release();
    EXPECT_EQ(read_text(inbox / "big.bin"), pattern(100000));
    EXPECT_EQ(last().note, "1 file(s) saved to " + inbox.string() + " on the remote device.");
}

TEST(DroppedName, LastComponentOnly) {
    struct Case {
        const char* path;
        const char* name;  // nullptr: skipped
        const char* walk;
    };
    // Trailing slashes and "." are dropped from both the name and the walk path, and a leading dot
    // stays in the name; "/", "..", ".", "" and "/a/.." give no name at all.
    const Case cases[] = {{"/a/b", "b", "/a/b"},   {"/a/b/", "b", "/a/b"}, {"/a/b//.", "b", "/a/b"},
                          {"b", "b", "b"},         {"/", nullptr, ""},     {"/a/..", nullptr, ""},
                          {".", nullptr, ""},      {"..", nullptr, ""},    {"", nullptr, ""},
                          {"/a/.b", ".b", "/a/.b"}};
    for (const Case& c : cases) {
        fs::path walk;
        auto name = dropped_name(c.path, walk);
        if (c.name == nullptr) {
            EXPECT_FALSE(name.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(name.has_value()) << c.path;
        EXPECT_EQ(*name, c.name);
        EXPECT_EQ(walk, fs::path(c.walk));
    }
}

}  // namespace
}  // namespace nelvora::testing
