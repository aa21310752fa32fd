/*
 * Checks the private file helpers: folder chains created with mode 0700, files written with mode
 * 0600, links and FIFOs refused at the target name, and a rename over an existing file. Each test
 * works in a fresh TempDir with the umask pinned by the fixture.
 */
#include "os/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/file_mode.h"

namespace fs = std::filesystem;
using nelvora::testing::mode_of;
using namespace nelvora;
using nelvora::testing::read_text;
using nelvora::testing::TempDir;
using nelvora::testing::write_text;

namespace {

// Keeps the umask from deciding the modes under test.
class PrivateFile : public ::testing::Test {
protected:
    // umask returns the previous mask, which TearDown puts back. With 022, anything relying on the
    // default would come out 0755 or 0644, so 0700 and 0600 results show the modes are set on
    // purpose.
    void SetUp() override { old_mask = ::umask(022); }
    void TearDown() override { ::umask(old_mask); }

    TempDir dir;
    mode_t old_mask = 0;
};

}  // namespace

TEST_F(PrivateFile, CreatesEveryMissingFolderPrivateAndLeavesExistingOnesAlone) {
    fs::create_directory(dir.path() / "shared");
    fs::permissions(dir.path() / "shared", fs::perms(0755));

    // The trailing slash after "b" still creates b. Only the missing folders a and b get 0700,
    // while the existing shared folder keeps its 0755.
    ASSERT_TRUE(os::create_private_folders(dir.path() / "shared" / "a" / "b/"));
    EXPECT_EQ(mode_of(dir.path() / "shared"), 0755u);
    EXPECT_EQ(mode_of(dir.path() / "shared" / "a"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "shared" / "a" / "b"), 0700u);

    EXPECT_TRUE(os::create_private_folders(dir.path() / "shared" / "a"));  // already there
    // An empty path succeeds with nothing created.
    EXPECT_TRUE(os::create_private_folders(""));                          // nothing to make
}

TEST_F(PrivateFile, FolderChainFailsOnAFileInTheWay) {
    write_text(dir.path() / "file", "x");
    // A regular file in the middle of the chain makes the call fail, and the final check shows the
    // message it reports.
    EXPECT_FALSE(os::create_private_folders(dir.path() / "file" / "sub"));
    auto status = os::create_private_folders(dir.path() / "file");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().display(), "cannot create folder " + (dir.path() / "file").string() + ": not a folder");
}

TEST_F(PrivateFile, WritesNewAndExistingFilesWithMode0600) {
    fs::path fresh = dir.path() / "fresh";
    ASSERT_TRUE(os::write_private_file(fresh, "secret"));
    EXPECT_EQ(read_text(fresh), "secret");
    EXPECT_EQ(mode_of(fresh), 0600u);

    // A file left over with a wider mode and longer content.
    fs::path old = dir.path() / "old";
    write_text(old, "a much longer old content");
    fs::permissions(old, fs::perms(0644));
    // The old file is cut to the new content instead of keeping its longer tail, and its mode is
    // narrowed from 0644 to 0600.
    ASSERT_TRUE(os::write_private_file(old, "new"));
    EXPECT_EQ(read_text(old), "new");
    EXPECT_EQ(mode_of(old), 0600u);
}

TEST_F(PrivateFile, RefusesALinkOrAFifoAtTheName) {
    fs::path victim = dir.path() / "victim";
    write_text(victim, "untouched");
    fs::path link = dir.path() / "link";
    fs::create_symlink(victim, link);
    // Writing through the link is refused; the target keeps its text and the link stays a link.
    EXPECT_FALSE(os::write_private_file(link, "secret"));
    EXPECT_EQ(read_text(victim), "untouched");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));

    fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(os::write_private_file(fifo, "secret"));  // returns instead of waiting for a reader
}

// After a successful replace the source is gone, so a second call with the same source fails.
TEST_F(PrivateFile, ReplaceRenamesOverAnExistingFile) {
    write_text(dir.path() / "from", "new");
    write_text(dir.path() / "to", "old");
    ASSERT_TRUE(os::replace_file(dir.path() / "from", dir.path() / "to"));
    EXPECT_EQ(read_text(dir.path() / "to"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "from"));
    EXPECT_FALSE(os::replace_file(dir.path() / "from", dir.path() / "to"));
}
