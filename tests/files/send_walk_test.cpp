/*
 * Drives collect_send_entries, which turns a path into SendEntry records named under a given top
 * name, and checks what a send would include. It includes regular files, and folders only when
 * nothing below them is sent. Links, missing paths, unlistable folders, fifos, sockets and devices
 * give nothing. The walk helper turns the records into a map so the system's listing order does
 * not matter, while checking that no rel_path repeats and that each abs_path exists.
 */
#include "files/send_walk.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "support/no_file_override.h"
#include "support/temp_dir.h"

namespace nelvora::testing {
namespace {

namespace fs = std::filesystem;

// rel_path → (size, is_dir); the listing order is the system's.
std::map<std::string, std::pair<std::uint64_t, bool>> walk(const fs::path& path, const std::string& name) {
    std::vector<SendEntry> entries;
    collect_send_entries(path, name, entries);
    std::map<std::string, std::pair<std::uint64_t, bool>> out;
    for (const auto& e : entries) {
        EXPECT_TRUE(out.emplace(e.rel_path, std::pair(e.size, e.is_dir)).second) << e.rel_path;
        // symlink_status checks the entry itself without following any link.
        EXPECT_TRUE(fs::exists(fs::symlink_status(e.abs_path))) << e.rel_path;
    }
    return out;
}

using Entries = std::map<std::string, std::pair<std::uint64_t, bool>>;

// top/sub is not listed because b below it is sent, even at size 0. links_only is sent as an empty
// folder because neither of its two links is sent.
TEST(SendWalk, FilesAndOnlyFoldersWithNothingSentBelow) {
    TempDir root;
    fs::path top = root.path() / "top";
    fs::create_directories(top / "sub/deeper");
    fs::create_directories(top / "empty");
    fs::create_directories(top / "links_only");
    write_text(top / "a.txt", "12345");
    write_text(top / "sub/deeper/b", "");
    fs::create_symlink(top / "a.txt", top / "links_only/to_file");
    fs::create_directory_symlink(top / "sub", top / "links_only/to_dir");

    EXPECT_EQ(walk(top, "top"), (Entries{{"top/a.txt", {5, false}},
                                         {"top/sub/deeper/b", {0, false}},
                                         {"top/empty", {0, true}},
                                         {"top/links_only", {0, true}}}));
    // Given a single file or folder, the rel_path is just the name passed in, not the name on
    // disk: the empty folder comes back as e.
    EXPECT_EQ(walk(root.path() / "top/a.txt", "a.txt"), (Entries{{"a.txt", {5, false}}}));
    EXPECT_EQ(walk(root.path() / "top/empty", "e"), (Entries{{"e", {0, true}}}));
    EXPECT_EQ(walk(root.path() / "missing", "missing"), Entries{});
    // A link given as the starting point yields nothing either.
    EXPECT_EQ(walk(top / "links_only/to_dir", "to_dir"), Entries{});
}

// A folder that cannot be listed is left out whole: sending it as an empty folder would claim it is empty.
TEST(SendWalk, FolderThatCannotBeListedIsSkipped) {
    TempDir root;
    fs::path top = root.path() / "top";
    fs::create_directories(top / "locked/inner");
    write_text(top / "locked/inner/x", "x");
    write_text(top / "a", "1");
    fs::permissions(top / "locked", fs::perms::none);
    Entries whole, alone;
    {
        NoFileOverride as_a_user;
        whole = walk(top, "top");
        alone = walk(top / "locked", "locked");
    }
    // Restoring the permissions lets the temporary folder be deleted afterwards.
    fs::permissions(top / "locked", fs::perms::owner_all);
    EXPECT_EQ(whole, (Entries{{"top/a", {1, false}}}));
    EXPECT_EQ(alone, Entries{});
}

TEST(SendWalk, SkipsFifosAndSockets) {
    TempDir root;
    fs::path top = root.path() / "top";
    fs::create_directories(top);
    ASSERT_EQ(::mkfifo((top / "fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = (top / "sock").string();
    // The size check keeps strcpy within sun_path, which the bound path has to fit in.
    ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    write_text(top / "real", "r");

    EXPECT_EQ(walk(top, "top"), (Entries{{"top/real", {1, false}}}));
    EXPECT_EQ(walk(top / "fifo", "fifo"), Entries{});
    // A character device such as /dev/null is skipped like the fifo.
    EXPECT_EQ(walk("/dev/null", "null"), Entries{});
    ::close(sock);
}

TEST(SendWalk, NamesThatAreNotUtf8AreReplaced) {
    TempDir root;
    fs::create_directories(root.path() / "top");
    write_text(root.path() / "top" / "bad\xFFname", "z");
    // The 0xFF byte in the name comes back as the same three-byte replacement used in the lossy
    // UTF-8 cases.
    EXPECT_EQ(walk(root.path() / "top", "top"), (Entries{{"top/bad\xEF\xBF\xBDname", {1, false}}}));
}

}  // namespace
}  // namespace nelvora::testing
