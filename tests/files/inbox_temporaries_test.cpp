// Received files wait under a temporary name until they are whole; nothing else ever lies
// under a real name in the inbox.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/inbox_leftovers.h"
#include "files/temporary_name.h"
#include "inbox_fixture.h"

namespace nelvora::testing {
namespace {

namespace fs = std::filesystem;

// Every entry below `root`, relative, temporaries shown as "<temporary>".
std::vector<std::string> entries(const fs::path& root) {
    // Walking with an error_code instead of exceptions means a missing or unreadable root, or any
    // later failure, just ends the walk with what was gathered so far.
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path rel = it->path().lexically_relative(root);
        // Only the last component is tested, so a temporary keeps its folder: a partial file in d
        // shows as d/<temporary>. One at the top has an empty parent path and shows as plain
        // <temporary>. Two temporaries in one folder give two equal entries.
        out.push_back(is_temporary_name(name) ? (rel.parent_path() / "<temporary>").string() : rel.string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

using InboxTemporaries = InboxFixture;

// The entry stays temporary even after all 10 announced bytes have come. Only the End message
// moves it to d/a.txt, and Done then reports one saved file.
TEST_F(InboxTemporaries, AFileTakesItsRealNameOnlyOnceAllOfItHasArrived) {
    ASSERT_EQ(send(FileMsg::File{"d/a.txt", 10}), std::nullopt);
    EXPECT_EQ(chunk("01234"), std::nullopt);
    EXPECT_EQ(entries(inbox), (std::vector<std::string>{"d", "d/<temporary>"}));
    EXPECT_EQ(chunk("56789"), std::nullopt);
    EXPECT_EQ(entries(inbox), (std::vector<std::string>{"d", "d/<temporary>"})) << "complete, but no End yet";
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt);
    EXPECT_EQ(entries(inbox), (std::vector<std::string>{"d", "d/a.txt"}));
    EXPECT_EQ(read_text(inbox / "d/a.txt"), "0123456789");
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
}

// Every way a file can stop before its End leaves nothing of it behind.
class InboxInterruptions;
// Each case first announces d/part.bin with 100 bytes and sends 10 of them, then runs
// after_some_bytes. name becomes the test's suffix, and left is compared with the sorted listing.
struct Interruption {
    const char* name;
    std::function<void(InboxInterruptions&)> after_some_bytes;
    std::vector<std::string> left;  // what the inbox holds afterwards
};

// The fixture is declared before Interruption so the lambdas in the table can take it by
// reference, and these public helpers let those lambdas drive it.
class InboxInterruptions : public InboxFixture, public ::testing::WithParamInterface<Interruption> {
public:
    void message(const FileMsg& msg) { (void)send(msg); }
    // Resetting the open file sends no message at all. Expecting only d afterwards means that
    // dropping this state must by itself remove the partial temporary.
    void drop_open_file() { state.open.reset(); }
};

TEST_P(InboxInterruptions, LeaveNothingUnderTheRealName) {
    ASSERT_EQ(send(FileMsg::File{"d/part.bin", 100}), std::nullopt);
    ASSERT_EQ(chunk("some bytes"), std::nullopt);
    GetParam().after_some_bytes(*this);
    EXPECT_EQ(entries(inbox), GetParam().left);
}

// AnotherFileWithoutEnd expects exactly one temporary, because two would appear as two equal
// entries. Every other way leaves only the folder d.
INSTANTIATE_TEST_SUITE_P(
    Ways, InboxInterruptions,
    ::testing::Values(
        Interruption{"AnotherFileWithoutEnd", [](InboxInterruptions& f) { f.message(FileMsg::File{"d/next", 1}); },
                     {"d", "d/<temporary>"}},
        Interruption{"DoneWithTheFileOpen", [](InboxInterruptions& f) { f.message(FileMsg::Done{}); }, {"d"}},
        Interruption{"ShortAtEnd", [](InboxInterruptions& f) { f.message(FileMsg::End{}); }, {"d"}},
        Interruption{"RefusedPath", [](InboxInterruptions& f) { f.message(FileMsg::Dir{"../x"}); }, {"d"}},
        // The channel's state goes with its session, and with the host's stop.
        Interruption{"TheSessionEnds", [](InboxInterruptions& f) { f.drop_open_file(); }, {"d"}}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// Two separate states share one inbox through the environment variable. The names follow the order
// of the File messages, not of the Ends: the first to announce a.txt keeps it although it finishes
// last, and the other gets a (2).txt.
TEST(InboxChannels, TwoControllersSendingTheSameNameAtOnceGetItAndItsCollisionName) {
    TempDir root;
    ScopedEnv env;
    env.set("NELVORA_INBOX", (root.path() / "inbox").string());
    InboxState first, second;
    auto send = [](InboxState& s, const FileMsg& m) { return handle_file_msg(s, json_of(m)); };
    auto bytes = [](InboxState& s, std::string_view b) {
        return write_chunk(s, std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    };
    ASSERT_EQ(send(first, FileMsg::File{"a.txt", 5}), std::nullopt);
    ASSERT_EQ(send(second, FileMsg::File{"a.txt", 6}), std::nullopt);
    ASSERT_EQ(bytes(second, "second"), std::nullopt);
    ASSERT_EQ(send(second, FileMsg::End{}), std::nullopt);  // the second one ends first
    ASSERT_EQ(bytes(first, "first"), std::nullopt);
    ASSERT_EQ(send(first, FileMsg::End{}), std::nullopt);
    EXPECT_EQ(read_text(root.path() / "inbox/a.txt"), "first");
    EXPECT_EQ(read_text(root.path() / "inbox/a (2).txt"), "second");
    // Each state counts only the files it saved itself, so both Done answers report 1 for the same
    // inbox.
    const FileMsg saved_one = FileMsg::Saved{(root.path() / "inbox").string(), 1};
    EXPECT_EQ(send(first, FileMsg::Done{}), saved_one);
    EXPECT_EQ(send(second, FileMsg::Done{}), saved_one);
}

TEST_F(InboxTemporaries, ANameTakenWhileTheFileArrivesIsLeftAloneAndTheFileTakesTheNextName) {
    ASSERT_EQ(send(FileMsg::File{"a.txt", 3}), std::nullopt);
    ASSERT_EQ(chunk("new"), std::nullopt);
    // Another writer takes the real name after the first chunk. At End the received file must not
    // overwrite it and takes the next collision name instead.
    write_text(inbox / "a.txt", "someone else's");
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt);
    EXPECT_EQ(read_text(inbox / "a.txt"), "someone else's");
    EXPECT_EQ(read_text(inbox / "a (2).txt"), "new");
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
}

// A received name that passes is_temporary_name is saved under its collision name, at the top and
// nested alike. The result, with (2) before the extension, is rejected by is_temporary_name, so no
// kept file looks like a leftover.
TEST_F(InboxTemporaries, AReceivedNameShapedLikeATemporaryIsNeverKept) {
    const std::string shaped = ".nelvora-0123456789abcdef.partial";
    ASSERT_TRUE(is_temporary_name(shaped));
    EXPECT_EQ(send_file(shaped, "top"), std::nullopt);
    EXPECT_EQ(send_file("d/" + shaped, "nested"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(2));
    EXPECT_EQ(read_text(inbox / ".nelvora-0123456789abcdef (2).partial"), "top");
    EXPECT_EQ(read_text(inbox / "d/.nelvora-0123456789abcdef (2).partial"), "nested");
}

// Both stale temporary files are removed. What stays is a name one suffix off, a folder with a
// temporary-shaped name, ordinary files and the link.
TEST_F(InboxTemporaries, LeftoversAreClearedBelowTheInboxWithoutFollowingLinks) {
    const std::string stale = new_temporary_name();
    fs::create_directories(inbox / "photos/deep");
    fs::create_directories(outside);
    write_text(inbox / stale, "");
    write_text(inbox / "photos/deep" / stale, "");
    write_text(inbox / "photos/kept.jpg", "x");
    write_text(inbox / ".nelvora-0123456789abcdef.part", "x");  // not quite the shape
    fs::create_directory(inbox / new_temporary_name());          // a folder is no file of ours
    write_text(outside / stale, "");
    fs::create_directory_symlink(outside, inbox / "link");

    clear_inbox_leftovers(inbox);

    // link appears without children because the recursive iterator does not follow directory links
    // by default.
    EXPECT_EQ(entries(inbox), (std::vector<std::string>{".nelvora-0123456789abcdef.part", "<temporary>", "link",
                                                        "photos", "photos/deep", "photos/kept.jpg"}));
    EXPECT_TRUE(fs::exists(outside / stale)) << "a link out of the inbox is not followed";
    clear_inbox_leftovers(root.path() / "missing");  // no inbox yet: nothing to do
}

TEST(TemporaryName, IsHiddenRandomAndRecognised) {
    const std::string a = new_temporary_name(), b = new_temporary_name();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.front(), '.');
    EXPECT_TRUE(is_temporary_name(a));
    // The rejected names are one character short, contain a non-hex letter, carry a collision
    // suffix, lack the leading dot, or are an ordinary name.
    for (const char* other : {".nelvora-0123456789abcde.partial", ".nelvora-0123456789abcdeg.partial",
                              ".nelvora-0123456789abcdef (2).partial", "nelvora-0123456789abcdef.partial", "a.txt"}) {
        EXPECT_FALSE(is_temporary_name(other)) << other;
    }
}

}  // namespace
}  // namespace nelvora::testing
