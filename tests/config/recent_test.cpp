/*
 * Tests the recent-list helpers: add_recent is expected to put an id at the front, drop every
 * earlier copy, keep at most eight entries and save the config on each call, which saved_recent
 * checks by parsing the config file back; remove_recent drops only byte-equal entries, in place.
 */
#include "config/recent.h"

#include <gtest/gtest.h>

#include "config/config_reader.h"
#include "config_dir_fixture.h"

namespace fs = std::filesystem;
using namespace nelvora;
using nelvora::testing::read_text;

namespace {

using List = std::vector<std::string>;

class Recent : public nelvora::testing::ConfigDirTest {
protected:
    // On a read failure this records a test failure and returns a marker list, so the comparison
    // that follows also fails instead of reading an absent result.
    List saved_recent() {
        auto read = read_config(read_text(config_file()));
        EXPECT_TRUE(read) << read.error().display();
        return read ? read->recent : List{"<unreadable>"};
    }
};

}  // namespace

TEST_F(Recent, AddsNewestFirstWithoutCopiesAndKeepsEight) {
    struct Case {
        const char* name;
        List before;
        const char* id;
        List after;
    };
    // For the longest case, the two x entries are removed leaving nine, x goes in front making
    // ten, and the cut to eight drops 8 and 9.
    const Case cases[] = {
        {"into empty", {}, "1", {"1"}},
        {"moves to front", {"1", "2", "3"}, "2", {"2", "1", "3"}},
        {"already first", {"1", "2"}, "1", {"1", "2"}},
        {"drops the oldest", {"1", "2", "3", "4", "5", "6", "7", "8"}, "9", {"9", "1", "2", "3", "4", "5", "6", "7"}},
        {"removes every copy and cuts to eight",
         {"1", "x", "2", "3", "x", "4", "5", "6", "7", "8", "9"},
         "x",
         {"x", "1", "2", "3", "4", "5", "6", "7"}},
        {"compares bytes exactly", {"12", "12 ", "012"}, "12", {"12", "12 ", "012"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Deleting the file first means a save left by the previous case cannot satisfy the check;
        // the error code absorbs the missing-file case on the first pass.
        fs::remove(config_file(), ec);

        Config config = Config::defaults();
        config.recent = c.before;
        add_recent(config, c.id);
        EXPECT_EQ(config.recent, c.after);
        EXPECT_EQ(saved_recent(), c.after);  // saved on every call
    }
}

TEST(RemoveRecent, RemovesEveryEqualEntryOnly) {
    List recent = {"a", "b", "a", "A", "a"};
    remove_recent(recent, "a");
    EXPECT_EQ(recent, (List{"b", "A"}));
    // An id that is not present leaves the list as it was.
    remove_recent(recent, "missing");
    EXPECT_EQ(recent, (List{"b", "A"}));
}
