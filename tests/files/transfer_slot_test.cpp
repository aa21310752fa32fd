/*
 * Tests the per-viewer transfer slot and the functions around it. claim acts as a one-sender lock
 * that also writes a running status, release frees it, and snapshot and store read and write the
 * status. on_files_reply turns a host reply into a finished status, and set_transfer_status writes
 * a sender's progress until the host has answered. json_of builds replies the way the protocol
 * writes them, and the fixture counts wakes to tell which calls changed the slot.
 */
#include "files/transfer_progress.h"
#include "shared/transfer_slot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "protocol/file_msg.h"

namespace nelvora {
namespace {

using protocol::FileMsg;

std::string json_of(const FileMsg& msg) {
    std::string text;
    protocol::write_file_msg(msg, text);
    return text;
}

class TransferSlot : public ::testing::Test {
protected:
    std::optional<TransferStatus> slot() { return viewer->transfer.snapshot(); }
    void put(std::optional<TransferStatus> status) { viewer->transfer.store(std::move(status)); }
    ViewerSharedRef viewer = std::make_shared<ViewerShared>();
    int wakes = 0;
    WakeCallback wake = [this] { ++wakes; };
};

// Whatever the reply, claim keeps refusing until release: a done status alone does not free the
// lock that claim took.
TEST_F(TransferSlot, ClaimMarksRunningBeforeTheSenderStarts) {
    ASSERT_TRUE(viewer->transfer.claim().ok());
    EXPECT_EQ(slot(), TransferStatus{"Sending\u2026"});
    EXPECT_FALSE(viewer->transfer.claim().ok());

    // The host answered, but the sender thread has not ended yet: still one sender only.
    on_files_reply(json_of(FileMsg::Error{"disk full"}), viewer, wake);
    EXPECT_TRUE(slot()->done);
    EXPECT_FALSE(viewer->transfer.claim().ok());

    viewer->transfer.release();
    EXPECT_TRUE(viewer->transfer.claim().ok());
    EXPECT_EQ(slot(), TransferStatus{"Sending\u2026"});
    viewer->transfer.release();
}

// A viewer made after another is gone (at the same address, as often as not) starts afresh,
// whatever the old one's sender was doing.
TEST_F(TransferSlot, AViewerMadeLaterNeverSeesAnOldViewersSender) {
    // Eight rounds make it likely that a new viewer lands at a freed address. A claim the old
    // viewer never released must not carry over to it.
    for (int i = 0; i < 8; ++i) {
        auto old_viewer = std::make_unique<ViewerShared>();
        ASSERT_TRUE(old_viewer->transfer.claim().ok());  // its sender never released
        old_viewer.reset();
        auto next = std::make_unique<ViewerShared>();
        EXPECT_TRUE(next->transfer.claim().ok()) << "round " << i;
        next->transfer.release();
    }
}

// claim also looks at the stored status. A status that is not done blocks it even with no earlier
// claim, and a done one lets it through.
TEST_F(TransferSlot, ClaimIsRefusedWhileAStatusShowsARunningTransfer) {
    put(TransferStatus{"Finishing…", 5, 5, false, false});
    EXPECT_FALSE(viewer->transfer.claim().ok());
    EXPECT_EQ(slot()->note, "Finishing…");
    put(TransferStatus{"Transfer interrupted.", 1, 5, true, true});
    EXPECT_TRUE(viewer->transfer.claim().ok());
    viewer->transfer.release();
}

// The status here holds a total of 9. After the reply, writes return false and leave the error
// status in place. The two wakes come one from the first write and one from the reply.
TEST_F(TransferSlot, SenderWritesStopOnceTheHostHasAnswered) {
    SenderStatus status{*viewer, wake, 9};
    EXPECT_TRUE(set_transfer_status(status, 3, SenderProgress::Sending, "Sending 1 file(s)…"));
    EXPECT_EQ(slot(), (TransferStatus{"Sending 1 file(s)…", 3, 9, false, false}));
    EXPECT_FALSE(viewer->transfer.look().answered);

    on_files_reply(json_of(FileMsg::Error{"no"}), viewer, wake);
    EXPECT_TRUE(viewer->transfer.look().answered);
    EXPECT_FALSE(set_transfer_status(status, 9, SenderProgress::Sending, "Finishing…"));
    EXPECT_EQ(slot(), (TransferStatus{"The remote device could not save the files: no", 3, 9, true, true}));
    EXPECT_EQ(wakes, 2);

    // A slot the engine cleared is written again, as before.
    put(std::nullopt);
    EXPECT_TRUE(set_transfer_status(status, 9, SenderProgress::Interrupted, "Transfer interrupted."));
    EXPECT_EQ(slot(), (TransferStatus{"Transfer interrupted.", 9, 9, true, true}));
}

struct ReplyCase {
    const char* name;
    std::string text;
    std::optional<TransferStatus> before;
    std::optional<TransferStatus> after;  // nothing: the slot stays as it was, no wake
};

class FilesReply : public TransferSlot, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(FilesReply, CompletesTheStatus) {
    const ReplyCase& c = GetParam();
    put(c.before);
    on_files_reply(c.text, viewer, wake);
    EXPECT_EQ(slot(), c.after ? c.after : c.before);
    EXPECT_EQ(wakes, c.after ? 1 : 0);
}

const TransferStatus finishing{"Finishing…", 7, 8, false, false};

// savedWithoutStatus shows that the reply creates a status with both counts at 0 when none was
// stored. done, file and a saved message with only a dir field change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesReply,
    ::testing::Values(
        ReplyCase{"saved", json_of(FileMsg::Saved{"/home/u/Downloads/Nelvora", 2}), finishing,
                  TransferStatus{"2 file(s) saved to /home/u/Downloads/Nelvora on the remote device.", 7, 8, true, false}},
        ReplyCase{"error", json_of(FileMsg::Error{"Permission denied (os error 13)"}), finishing,
                  TransferStatus{"The remote device could not save the files: Permission denied (os error 13)", 7, 8,
                                 true, true}},
        ReplyCase{"savedWithoutStatus", json_of(FileMsg::Saved{"in", 0}), std::nullopt,
                  TransferStatus{"0 file(s) saved to in on the remote device.", 0, 0, true, false}},
        ReplyCase{"done", json_of(FileMsg::Done{}), finishing, std::nullopt},
        ReplyCase{"file", json_of(FileMsg::File{"a", 1}), finishing, std::nullopt},
        ReplyCase{"garbage", "{\"t\":\"saved\",\"dir\":\"x\"}", finishing, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora
