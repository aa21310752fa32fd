/*
 * Checks that the files channel's text and data handlers drop everything until the authenticated
 * flag is set, and afterwards write a whole file into the inbox state.
 */
#include "files/inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "inbox_fixture.h"

namespace nelvora::testing {
namespace {

namespace fs = std::filesystem;

using InboxHandlers = InboxFixture;

// Lets unique_ptr release the GBytes with g_bytes_unref.
struct GBytesUnref {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};

// No reply is due in these messages, so no channel is needed.
TEST_F(InboxHandlers, NothingHappensUntilTheControllerIsAuthenticated) {
    auto inbox_state = make_inbox_state();
    std::atomic<bool> authenticated{false};
    std::unique_ptr<GBytes, GBytesUnref> data(g_bytes_new("abc", 3));

    // Before authentication the File message and the data are both dropped: no inbox folder is
    // made and no file is open.
    on_files_text(nullptr, json_of(FileMsg::File{"a.txt", 3}), *inbox_state, authenticated);
    on_files_data(nullptr, data.get(), *inbox_state, authenticated);
    EXPECT_FALSE(fs::exists(inbox));
    EXPECT_FALSE(inbox_state->open.has_value());

    authenticated = true;
    on_files_text(nullptr, json_of(FileMsg::File{"a.txt", 3}), *inbox_state, authenticated);
    on_files_data(nullptr, data.get(), *inbox_state, authenticated);
    // A null data pointer is accepted and adds nothing: the file still holds exactly "abc" and
    // counts once.
    on_files_data(nullptr, nullptr, *inbox_state, authenticated);
    on_files_text(nullptr, json_of(FileMsg::End{}), *inbox_state, authenticated);
    EXPECT_EQ(read_text(inbox / "a.txt"), "abc");
    EXPECT_EQ(inbox_state->files_saved, 1u);
}

}  // namespace
}  // namespace nelvora::testing
