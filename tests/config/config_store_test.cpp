/*
 * Exercises load_config, save_config, write_config and config_path against a private, not yet
 * existing folder set up by ConfigDirTest. The first load creates the file and folders with
 * private modes. Later loads leave the file untouched unless an identity had to be drawn, and an
 * unreadable file is moved to config.json.bad by the first save. Writes go through
 * config.json.tmp: write_config returns the failure, save_config swallows it, and a failed write
 * leaves the old file as it was.
 */
#include "config/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "config/config_path.h"
#include "config/config_reader.h"
#include "config/config_writer.h"
#include "config_dir_fixture.h"
#include "support/file_mode.h"

namespace fs = std::filesystem;
using nelvora::testing::mode_of;
using namespace nelvora;
using nelvora::testing::read_text;
using nelvora::testing::write_text;

namespace {

// Renames the fixture so the tests read as ConfigStore; each test still gets its own folder and
// environment.
class ConfigStore : public nelvora::testing::ConfigDirTest {};

}  // namespace

TEST_F(ConfigStore, FirstStartWritesTheThirteenLinesPrivately) {
    // The folder does not exist yet, so this call creates it and writes the first-start file.
    Config loaded = load_config();

    const std::string text = read_text(config_file());
    // The random identity is matched by shape; every other line is the fixed first-start value.
    const std::regex first_start(
        "\\{\n"
        "  \"server\": \"\",\n"
        "  \"server_auto\": \"\",\n"
        "  \"device_key\": \"[0-9a-f]{64}\",\n"
        "  \"salt\": \"[A-Za-z0-9+/]{22}==\",\n"
        "  \"permanent_k1\": null,\n"
        "  \"ask_before_allow\": false,\n"
        "  \"portal_token\": null,\n"
        "  \"recent\": \\[\\],\n"
        "  \"bitrate_kbps\": 3000,\n"
        "  \"max_fps\": 30,\n"
        "  \"capture_pipeline\": null\n"
        "\\}");
    EXPECT_TRUE(std::regex_match(text, first_start)) << text;
    EXPECT_EQ(text, render_config(loaded));

    // The fixture sets umask 022, yet the file is 0600 and both folder levels the load created are
    // 0700.
    EXPECT_EQ(mode_of(config_file()), 0600u);
    EXPECT_EQ(mode_of(config_dir()), 0700u);
    EXPECT_EQ(mode_of(config_dir().parent_path()), 0700u);
    EXPECT_FALSE(fs::exists(file_in_dir("config.json.tmp")));

    // The next start reads the same identity back.
    EXPECT_EQ(load_config(), loaded);
}

TEST_F(ConfigStore, LaterStartReadsTheFileWithoutRewritingIt) {
    // Keys are out of order, spacing differs from render_config, and one key is unknown.
    const std::string text = R"({"max_fps": 12, "unknown": [1], "device_key": "k", "salt": "s", "server": "wss://x"})";
    write_config_file(text);
    Config loaded = load_config();
    EXPECT_EQ(loaded.server, "wss://x");
    EXPECT_EQ(loaded.max_fps, 12u);
    EXPECT_EQ(loaded.device_key, "k");
    // Byte for byte the same: nothing was drawn, so loading did not rewrite the file.
    EXPECT_EQ(read_text(config_file()), text);

    // The next save writes exactly the eleven keys in their order.
    save_config(loaded);
    // The save drops the unknown key and uses the rendered form.
    EXPECT_EQ(read_text(config_file()), render_config(loaded));
}

TEST_F(ConfigStore, MissingIdentityIsSavedAtOnceAndStaysTheSame) {
    write_config_file(R"({"server":"wss://x","salt":"s"})");
    Config first = load_config();
    EXPECT_EQ(first.device_key.size(), 64u);
    EXPECT_EQ(first.salt, "s");
    // The drawn device key is already on disk after the first load.
    EXPECT_EQ(read_text(config_file()), render_config(first));

    Config second = load_config();
    // The second load reads the saved key back instead of drawing again.
    EXPECT_EQ(second, first);

    write_config_file("{}");
    Config third = load_config();
    EXPECT_EQ(load_config(), third);
}

TEST_F(ConfigStore, FileThatDoesNotReadIsKeptAsBadBeforeTheFirstOverwrite) {
    // A cut-off literal, an invalid UTF-8 byte inside a string, and a top-level array.
    const std::string cases[] = {"{\"server\": nul", "{\"server\": \"\xff\"}", "[\"\", \"\"]"};
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken);
        write_config_file(broken);
        // An older .bad file exists to show that it gets replaced.
        write_text(file_in_dir("config.json.bad"), "an older copy");

        Config loaded = load_config();
        EXPECT_EQ(loaded.device_key.size(), 64u);               // first-start values for this run
        EXPECT_EQ(read_text(config_file()), broken);          // untouched by loading

        loaded.server = "wss://new";
        save_config(loaded);
        // The first save moves the unreadable text to .bad, overwriting the older copy.
        EXPECT_EQ(read_text(file_in_dir("config.json.bad")), broken);
        EXPECT_EQ(read_text(config_file()), render_config(loaded));

        // Only the unreadable file is kept, not the good one that replaced it.
        loaded.server = "wss://newer";
        save_config(loaded);
        EXPECT_EQ(read_text(file_in_dir("config.json.bad")), broken);
        EXPECT_EQ(read_text(config_file()), render_config(loaded));
    }
}

TEST_F(ConfigStore, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
    Config config = load_config();
    const std::string before = read_text(config_file());

    fs::path victim = root.path() / "victim";
    write_text(victim, "not yours");
    // A link at the temporary name points outside the config folder.
    fs::create_symlink(victim, file_in_dir("config.json.tmp"));

    config.server = "wss://changed";
    Status saved = write_config(config);
    // The write fails instead of writing through the link; neither file changes.
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_text(victim), "not yours");
    EXPECT_EQ(read_text(config_file()), before);
}

TEST_F(ConfigStore, FailedWriteLeavesTheOldFile) {
    Config config = load_config();
    const std::string before = read_text(config_file());
    // A directory at the temporary name makes opening it as a file fail.
    fs::create_directory(file_in_dir("config.json.tmp"));  // cannot be opened as a file

    config.server = "wss://changed";
    EXPECT_FALSE(write_config(config));
    save_config(config);  // swallows the same failure
    EXPECT_EQ(read_text(config_file()), before);
}

TEST_F(ConfigStore, EmptyConfigDirMeansTheCurrentFolder) {
    // An empty value gives the bare relative name, unlike the "./config.json" used when nothing is
    // set.
    env.set("NELVORA_CONFIG_DIR", "");
    EXPECT_EQ(config_path(), fs::path("config.json"));

    fs::path old_cwd = fs::current_path();
    // Changed so the file lands in the test folder, then restored before the check.
    fs::current_path(root.path());
    Config loaded = load_config();
    fs::current_path(old_cwd);
    EXPECT_EQ(read_text(root.path() / "config.json"), render_config(loaded));
}

TEST_F(ConfigStore, PathFallsBackToTheSettingsFolderThenTheCurrentFolder) {
    // Order of lookup: NELVORA_CONFIG_DIR, then XDG_CONFIG_HOME/nelvora, then
    // HOME/.config/nelvora, then the current folder.
    env.unset("NELVORA_CONFIG_DIR");
    env.set("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(config_path(), fs::path("/xdg/nelvora/config.json"));
    env.unset("XDG_CONFIG_HOME");
    env.set("HOME", "/home/u");
    EXPECT_EQ(config_path(), fs::path("/home/u/.config/nelvora/config.json"));
    env.unset("HOME");
    EXPECT_EQ(config_path(), fs::path("./config.json"));

    // The value is not trimmed.
    env.set("NELVORA_CONFIG_DIR", " /spaced ");  // taken as it stands
    EXPECT_EQ(config_path(), fs::path(" /spaced /config.json"));
}
