/*
 * Checks the order in which inbox_dir picks the receiving folder: NELVORA_INBOX exactly as given,
 * else a Nelvora folder under XDG_DOWNLOAD_DIR, then under HOME/Downloads if that folder exists,
 * then under HOME, and finally under the current folder. The fixture clears both variables and
 * points the config folder and HOME into a temporary folder, so the user's real settings cannot
 * leak in.
 */
#include "files/inbox_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nelvora::testing {
namespace {

namespace fs = std::filesystem;

class InboxDir : public ::testing::Test {
protected:
    InboxDir() {
        env.unset("NELVORA_INBOX");
        env.unset("XDG_DOWNLOAD_DIR");
        // No user-dirs.dirs here, and no Downloads folder in this home.
        env.set("XDG_CONFIG_HOME", (root.path() / "config").string());
        env.set("HOME", (root.path() / "home").string());
    }
    TempDir root;
    ScopedEnv env;
};

TEST_F(InboxDir, VariableWinsEvenWhenEmpty) {
    env.set("XDG_DOWNLOAD_DIR", "/downloads");
    env.set("NELVORA_INBOX", "/some/where");
    EXPECT_EQ(inbox_dir(), fs::path("/some/where"));
    env.set("NELVORA_INBOX", "");
    // An empty value still wins and gives an empty path instead of falling through to the next
    // choice.
    EXPECT_EQ(inbox_dir(), fs::path(""));
}

TEST_F(InboxDir, DownloadsThenHomeThenCurrentFolder) {
    env.set("XDG_DOWNLOAD_DIR", "/downloads");
    EXPECT_EQ(inbox_dir(), fs::path("/downloads/Nelvora"));
    env.unset("XDG_DOWNLOAD_DIR");
    // HOME/Downloads is only used once it exists on disk.
    fs::create_directories(root.path() / "home/Downloads");
    EXPECT_EQ(inbox_dir(), root.path() / "home/Downloads/Nelvora");
    fs::remove(root.path() / "home/Downloads");
    EXPECT_EQ(inbox_dir(), root.path() / "home/Nelvora");
    env.unset("HOME");
    EXPECT_EQ(inbox_dir(), fs::path("./Nelvora"));
}

}  // namespace
}  // namespace nelvora::testing
