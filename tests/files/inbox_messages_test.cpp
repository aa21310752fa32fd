/*
 * Feeds FileMsg messages and raw chunks to handle_file_msg and write_chunk through InboxFixture,
 * and checks both the files that land in the inbox folder and the reply to each message. In these
 * tests a reply comes at Done (Saved with the folder and a count of files kept, or an Error) or at
 * once when a path is refused or a folder cannot be made. Done also resets the state, so each
 * transfer counts and names from scratch. Top-level names already present get one numbered name
 * for the whole transfer, and links found in the inbox are never written through.
 */
#include "files/inbox_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "inbox_fixture.h"

namespace nelvora::testing {
namespace {

namespace fs = std::filesystem;

using InboxMessages = InboxFixture;

// The count is 3: a.txt, big.bin and the zero-byte file; the Dir adds no count.
TEST_F(InboxMessages, TreeWithEmptyFolderArrivesAndIsCounted) {
    const std::string big(40000, 'q');
    EXPECT_EQ(send_file("top/a.txt", "alpha"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Dir{"top/empty"}), std::nullopt);
    EXPECT_EQ(send(FileMsg::File{"top/sub/big.bin", big.size()}), std::nullopt);
    EXPECT_EQ(chunk(big.substr(0, 16384)), std::nullopt);
    // 16384 + 23616 = 40000 bytes, split over two chunks.
    EXPECT_EQ(chunk(big.substr(16384)), std::nullopt);
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt);
    EXPECT_EQ(send_file("zero", ""), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(3));

    EXPECT_EQ(read_text(inbox / "top/a.txt"), "alpha");
    EXPECT_EQ(read_text(inbox / "top/sub/big.bin"), big);
    EXPECT_TRUE(fs::is_directory(inbox / "top/empty"));
    EXPECT_TRUE(fs::is_empty(inbox / "top/empty"));
    EXPECT_EQ(fs::file_size(inbox / "zero"), 0u);
}

TEST_F(InboxMessages, BytesBeyondTheAnnouncedSizeAreDropped) {
    ASSERT_EQ(send(FileMsg::File{"a.txt", 10}), std::nullopt);
    EXPECT_EQ(chunk("0123456"), std::nullopt);
    // After "0123456" only three bytes of the 10 remain, so "789" is written and "abcdef" is
    // dropped.
    EXPECT_EQ(chunk("789abcdef"), std::nullopt);
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
    EXPECT_EQ(read_text(inbox / "a.txt"), "0123456789");
}

TEST_F(InboxMessages, AShortFileFailsOnlyItselfAndIsReportedAtDone) {
    EXPECT_EQ(send_file("d/first.txt", "one"), std::nullopt);
    ASSERT_EQ(send(FileMsg::File{"d/a.txt", 10}), std::nullopt);
    EXPECT_EQ(chunk("012345"), std::nullopt);
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt) << "the rest of the transfer goes on";
    EXPECT_EQ(send_file("b.txt", "b"), std::nullopt);
    ASSERT_EQ(send(FileMsg::File{"c.txt", 3}), std::nullopt);
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt);  // a second short one
    // Only d/a.txt, the first short file, is named; c.txt was announced as 3 bytes with none sent
    // and is not kept either.
    EXPECT_EQ(send(FileMsg::Done{}), FileMsg(FileMsg::Error{"file ended short of its size: d/a.txt"}));
    EXPECT_EQ(read_text(inbox / "d/first.txt"), "one");
    EXPECT_EQ(read_text(inbox / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(inbox / "d/a.txt"));
    EXPECT_FALSE(fs::exists(inbox / "c.txt"));
    // Done reset the state: the next transfer is whole again.
    EXPECT_EQ(send_file("next.txt", "n"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
}

TEST_F(InboxMessages, RefusedPathFailsOnceUntilDone) {
    ASSERT_EQ(send(FileMsg::File{"ok.txt", 4}), std::nullopt);
    // A ".." component is refused at once, and that also closes and discards the open ok.txt.
    EXPECT_EQ(send(FileMsg::Dir{"a/../b"}), FileMsg(FileMsg::Error{"unsafe path refused: a/../b"}));
    // The open file was closed: its chunks go nowhere.
    EXPECT_EQ(chunk("data"), std::nullopt);
    EXPECT_FALSE(fs::exists(inbox / "ok.txt")) << "a file that never arrived whole is not kept";
    // After the failure further messages get no reply and write nothing, so "c:d" gives no second
    // error and later.txt is not created.
    EXPECT_EQ(send(FileMsg::Dir{"c:d"}), std::nullopt);
    EXPECT_EQ(send_file("later.txt", "x"), std::nullopt);
    EXPECT_FALSE(fs::exists(inbox / "later.txt"));
    // A failed transfer's Done gives no Saved reply.
    EXPECT_EQ(send(FileMsg::Done{}), std::nullopt);

    // Done reset the state: a new transfer counts from zero.
    EXPECT_EQ(send_file("next.txt", "n"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
}

TEST_F(InboxMessages, TakenTopLevelNamesAreRenamedForTheWholeTransfer) {
    fs::create_directories(inbox / "photos");
    write_text(inbox / "a.txt", "old");
    write_text(inbox / "a (2).txt", "old2");

    // Both a.txt and a (2).txt are taken, so the new file becomes a (3).txt.
    EXPECT_EQ(send_file("a.txt", "new"), std::nullopt);
    // The taken folder "photos" maps to "photos (2)", and every later path under it in this
    // transfer uses that mapping.
    EXPECT_EQ(send_file("photos/x.jpg", "x"), std::nullopt);
    EXPECT_EQ(send_file("photos/deep/y.jpg", "y"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(3));

    EXPECT_EQ(read_text(inbox / "a.txt"), "old");
    EXPECT_EQ(read_text(inbox / "a (2).txt"), "old2");
    EXPECT_EQ(read_text(inbox / "a (3).txt"), "new");
    EXPECT_EQ(read_text(inbox / "photos (2)/x.jpg"), "x");
    EXPECT_EQ(read_text(inbox / "photos (2)/deep/y.jpg"), "y");
    EXPECT_TRUE(fs::is_empty(inbox / "photos"));
}

TEST_F(InboxMessages, SameNameTwiceInOneTransferReplacesAndCountsBoth) {
    EXPECT_EQ(send_file("r.txt", "first, longer"), std::nullopt);
    // A name this transfer chose is not counted as taken again, so the second r.txt replaces the
    // first and both count.
    EXPECT_EQ(send_file("r.txt", "second"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(2));
    EXPECT_EQ(read_text(inbox / "r.txt"), "second");
    // A new transfer chooses anew.
    EXPECT_EQ(send_file("r.txt", "third"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
    EXPECT_EQ(read_text(inbox / "r (2).txt"), "third");
}

TEST_F(InboxMessages, FilesLeftOpenAreNotCounted) {
    ASSERT_EQ(send(FileMsg::File{"one", 1}), std::nullopt);
    // A File while "one" is open abandons "one" uncounted; the zero-byte "two" is then closed by
    // End and counted.
    EXPECT_EQ(send(FileMsg::File{"two", 0}), std::nullopt);  // no End for "one"
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt);
    EXPECT_EQ(send(FileMsg::File{"three", 0}), std::nullopt);
    // The still-open "three" is not counted, and Done closes it, so the End after it finds nothing
    // open.
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));  // "three" was still open
    EXPECT_EQ(send(FileMsg::End{}), std::nullopt);  // nothing open any more
    EXPECT_EQ(send(FileMsg::Done{}), saved(0));
}

TEST_F(InboxMessages, IgnoresWhatIsNotForTheHost) {
    // A file message without its size and text that is not JSON are both ignored; Saved and Error
    // are replies meant for the sender, and a chunk with no open file is dropped.
    EXPECT_EQ(handle_file_msg(state, "{\"t\":\"file\",\"path\":\"x\"}"), std::nullopt);
    EXPECT_EQ(handle_file_msg(state, "not json"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Saved{"d", 1}), std::nullopt);
    EXPECT_EQ(send(FileMsg::Error{"e"}), std::nullopt);
    EXPECT_EQ(chunk("no file open"), std::nullopt);
    EXPECT_FALSE(fs::exists(inbox));
    EXPECT_FALSE(state.failed);
}

TEST_F(InboxMessages, CreationErrorIsTheSystemText) {
    write_text(root.path() / "blocker", "");
    env.set("NELVORA_INBOX", (root.path() / "blocker").string());
    // The inbox path is a regular file, so making "d" under it fails; the reply carries the
    // system's own message and the state is marked failed.
    EXPECT_EQ(send(FileMsg::Dir{"d"}), FileMsg(FileMsg::Error{"Not a directory (os error 20)"}));
    EXPECT_TRUE(state.failed);
}

// Links planted in the inbox by someone else.

class PlantedLinks : public InboxFixture {
protected:
    // Both folders exist before each test, so links can point into `outside` and its emptiness
    // shows nothing was written through them.
    void SetUp() override {
        fs::create_directories(inbox);
        fs::create_directories(outside);
    }
    bool outside_is_empty() const { return fs::is_empty(outside); }
};

TEST_F(PlantedLinks, TopLevelLinkToAFolderIsNotEntered) {
    // A top-level link to a folder counts as a taken name, so the tree goes to "docs (2)" instead
    // of through the link.
    fs::create_directory_symlink(outside, inbox / "docs");
    EXPECT_EQ(send_file("docs/x.txt", "x"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
    EXPECT_EQ(read_text(inbox / "docs (2)/x.txt"), "x");
    EXPECT_TRUE(outside_is_empty());
}

TEST_F(PlantedLinks, DanglingTopLevelLinkCountsAsTaken) {
    // The link's target does not exist, yet the name still counts as taken and the link itself
    // stays in place.
    fs::create_symlink(outside / "made.txt", inbox / "a.txt");
    EXPECT_EQ(send_file("a.txt", "x"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(1));
    EXPECT_EQ(read_text(inbox / "a (2).txt"), "x");
    EXPECT_TRUE(outside_is_empty());
    EXPECT_TRUE(fs::is_symlink(inbox / "a.txt"));
}

TEST_F(PlantedLinks, LinkPlantedInAReceivedFolderIsNotFollowed) {
    ASSERT_EQ(send(FileMsg::Dir{"photos/sub"}), std::nullopt);
    fs::create_directory_symlink(outside, inbox / "photos/link");
    // The link sits inside a folder this transfer made; writing beneath it is refused with an
    // Error rather than followed.
    auto reply = send_file("photos/link/x.txt", "x");
    ASSERT_TRUE(reply && std::holds_alternative<FileMsg::Error>(*reply));
    EXPECT_TRUE(outside_is_empty());
}

TEST_F(PlantedLinks, LinkAtAReceivedFileNameIsReplacedNotWrittenThrough) {
    write_text(outside / "target", "keep");
    ASSERT_EQ(send(FileMsg::Dir{"photos/sub"}), std::nullopt);
    fs::create_symlink(outside / "target", inbox / "photos/f.txt");
    fs::create_hard_link(outside / "target", inbox / "photos/h.txt");
    // The received file replaces whatever sits at its name, so the outside target keeps "keep"
    // through both the symlink and the hard link.
    EXPECT_EQ(send_file("photos/f.txt", "new"), std::nullopt);
    EXPECT_EQ(send_file("photos/h.txt", "new"), std::nullopt);
    EXPECT_EQ(send(FileMsg::Done{}), saved(2));
    EXPECT_EQ(read_text(outside / "target"), "keep");
    EXPECT_FALSE(fs::is_symlink(inbox / "photos/f.txt"));
    EXPECT_EQ(read_text(inbox / "photos/f.txt"), "new");
    EXPECT_EQ(read_text(inbox / "photos/h.txt"), "new");
}

}  // namespace
}  // namespace nelvora::testing
