#include "files/file_sender.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "support/temp_dir.h"

namespace nelvora::testing {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds or five seconds have passed.
template <class F>
bool eventually(F done) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

std::optional<TransferStatus> slot_of(ViewerShared& viewer) {
    return viewer.transfer.snapshot();
}

// Once no sender thread of this viewer is alive; the slot is left as it was.
bool sender_ended(ViewerShared& viewer) {
    auto before = slot_of(viewer);
    // Read while a sender was still writing, the slot may be stale by the time the claim below
    // succeeds; only a finished status is final.
    if (before && !before->done) return false;
    if (!viewer.transfer.claim().ok()) return false;
    viewer.transfer.store(before);
    viewer.transfer.release();
    return true;
}

TEST(StartFileSender, RefusedWithoutAChannel) {
    auto viewer = std::make_shared<ViewerShared>();
    auto slot = std::make_shared<ChannelSlot>();
    EXPECT_FALSE(start_file_sender(slot, viewer, [] {}, {"/tmp"}).ok());
    EXPECT_FALSE(start_file_sender(nullptr, viewer, [] {}, {"/tmp"}).ok());
    EXPECT_FALSE(slot_of(*viewer).has_value());
}

// A real data channel that never opens: the sender starts, finds it closed and gives up.
TEST(StartFileSender, OneSenderAtATimeOnARealChannel) {
    gst_init(nullptr, nullptr);
    GstPtr<GstElement> webrtc(gst_element_factory_make("webrtcbin", nullptr));
    if (!webrtc) GTEST_SKIP() << "webrtcbin is not installed";
    gst_object_ref_sink(webrtc.get());
    ASSERT_EQ(gst_element_set_state(webrtc.get(), GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    GstWebRTCDataChannel* raw = nullptr;
    g_signal_emit_by_name(webrtc.get(), "create-data-channel", "files", nullptr, &raw);
    ASSERT_NE(raw, nullptr);
    auto slot = std::make_shared<ChannelSlot>();
    slot->channel.reset(raw);

    TempDir root;
    write_text(root.path() / "f", "data");
    auto viewer = std::make_shared<ViewerShared>();
    // The first sender's first wake waits here, so it is surely still running below.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    WakeCallback wake = [opened] { opened.wait(); };

    ASSERT_TRUE(start_file_sender(slot, viewer, wake, {root.path() / "f"}).ok());
    EXPECT_FALSE(start_file_sender(slot, viewer, wake, {root.path() / "f"}).ok());
    gate->set_value();

    ASSERT_TRUE(eventually([&] { return sender_ended(*viewer); }));
    EXPECT_EQ(slot_of(*viewer), (TransferStatus{"Transfer interrupted.", 0, 4, true, true}));

    // After an interruption a new transfer starts.
    ASSERT_TRUE(start_file_sender(slot, viewer, wake, {root.path() / "f"}).ok());
    ASSERT_TRUE(eventually([&] { return sender_ended(*viewer); }));
    EXPECT_EQ(slot_of(*viewer)->note, "Transfer interrupted.");

    slot->channel.reset();
    gst_element_set_state(webrtc.get(), GST_STATE_NULL);
}

}  // namespace
}  // namespace nelvora::testing
