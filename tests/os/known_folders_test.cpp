/*
 * Checks how the os helpers pick the settings, cache, profile and downloads folders from
 * environment variables and the user-dirs.dirs file. Each case sets or unsets the variables
 * through a ScopedEnv and then calls the helper. The DownloadsFolder fixture builds a home inside
 * a TempDir, points HOME at it and writes user-dirs.dirs under its .config folder.
 */
#include "os/known_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace nelvora;
using nelvora::testing::ScopedEnv;
using nelvora::testing::TempDir;

namespace {

// nullopt means the variable is unset and an empty string means it is set but empty. The cases
// expect an empty XDG value to behave like an unset one, and an empty HOME to give no folder.
struct Env {
    std::optional<std::string> xdg;   // the XDG variable of the folder under test
    std::optional<std::string> home;
};

// The same values are used whichever XDG variable is named, so one row covers both the settings
// and the cache folder.
void apply(ScopedEnv& env, const char* xdg_name, const Env& values) {
    values.xdg ? env.set(xdg_name, *values.xdg) : env.unset(xdg_name);
    values.home ? env.set("HOME", *values.home) : env.unset("HOME");
}

struct BaseCase {
    Env env;
    std::optional<fs::path> expected_config;
    std::optional<fs::path> expected_cache;
};

}  // namespace

// As the rows show, an absolute XDG path is used as it is, while an empty, unset or relative one
// falls back to HOME plus .config or .cache. With no usable HOME there is no folder.
TEST(KnownFolders, SettingsAndCacheFoldersFollowXdgThenHome) {
    const BaseCase cases[] = {
        {{"/x/dir", "/h"}, "/x/dir", "/x/dir"},
        {{"", "/h"}, "/h/.config", "/h/.cache"},
        {{std::nullopt, "/h"}, "/h/.config", "/h/.cache"},
        {{"relative/dir", "/h"}, "/h/.config", "/h/.cache"},  // relative XDG paths are ignored
        {{"/x/dir", std::nullopt}, "/x/dir", "/x/dir"},
        {{std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
        {{"", ""}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.xdg.value_or("<unset>") + " / " + c.env.home.value_or("<unset>"));
        ScopedEnv env;
        apply(env, "XDG_CONFIG_HOME", c.env);
        // The settings variable is still set while the cache folder is checked, so the cache
        // result must not depend on it.
        EXPECT_EQ(os::roaming_app_data(), c.expected_config);
        apply(env, "XDG_CACHE_HOME", c.env);
        EXPECT_EQ(os::local_app_data(), c.expected_cache);
    }
}

// Changing HOME between calls changes the answer, so the value is not cached; an unset HOME gives
// nullopt.
TEST(KnownFolders, ProfileIsHomeAndIsReadAtEachCall) {
    ScopedEnv env;
    env.set("HOME", "/home/one");
    EXPECT_EQ(os::profile_folder(), fs::path("/home/one"));
    env.set("HOME", "/home/two");
    EXPECT_EQ(os::profile_folder(), fs::path("/home/two"));
    env.unset("HOME");
    EXPECT_EQ(os::profile_folder(), std::nullopt);
}

class DownloadsFolder : public ::testing::Test {
protected:
    // Both download variables are unset, so only the file or the HOME fallback can decide the
    // answer.
    void SetUp() override {
        fs::create_directories(home() / ".config");
        env.set("HOME", home().string());
        env.unset("XDG_CONFIG_HOME");
        env.unset("XDG_DOWNLOAD_DIR");
    }
    fs::path home() const { return dir.path() / "home"; }
    void user_dirs(std::string_view text) { nelvora::testing::write_text(home() / ".config" / "user-dirs.dirs", text); }

    TempDir dir;
    ScopedEnv env;
};

// The variable wins even though the file names another folder.
TEST_F(DownloadsFolder, VariableComesFirst) {
    user_dirs("XDG_DOWNLOAD_DIR=\"/from/file\"\n");
    env.set("XDG_DOWNLOAD_DIR", "/from/env");
    EXPECT_EQ(os::downloads_folder(), fs::path("/from/env"));
}

// Rows show comment lines skipped, leading spaces allowed, an escaped quote kept as a quote,
// $HOME/ expanded to the home itself, and relative or unterminated values rejected.
TEST_F(DownloadsFolder, UserDirsFileIsReadWithHomeExpanded) {
    struct Case {
        const char* file;
        std::optional<fs::path> expected;
    };
    const fs::path h = home();
    const Case cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/My Files\"\n", h / "My Files"},
        {"  XDG_DOWNLOAD_DIR=\"/srv/in\\\"box\"\n", "/srv/in\"box"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", h},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", h / "b"},  // last one wins
        {"XDG_DOWNLOAD_DIR=\"$HOMEWARD/x\"\n", std::nullopt},                       // not $HOME
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/unterminated\n", std::nullopt},
        {"#XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        user_dirs(c.file);
        // Without a usable entry the answer is $HOME/Downloads, which does not exist here.
        EXPECT_EQ(os::downloads_folder(), c.expected);
    }
}

// With XDG_CONFIG_HOME set, the file is read from that folder and the one under HOME/.config is
// ignored.
TEST_F(DownloadsFolder, UserDirsFileIsFoundUnderXdgConfigHome) {
    fs::create_directories(dir.path() / "cfg");
    nelvora::testing::write_text(dir.path() / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/elsewhere\"\n");
    user_dirs("XDG_DOWNLOAD_DIR=\"/not/this\"\n");
    env.set("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    EXPECT_EQ(os::downloads_folder(), fs::path("/elsewhere"));
}

// HOME/Downloads is given only while that folder exists, and never without HOME.
TEST_F(DownloadsFolder, HomeDownloadsOnlyWhenItExists) {
    EXPECT_EQ(os::downloads_folder(), std::nullopt);
    fs::create_directory(home() / "Downloads");
    EXPECT_EQ(os::downloads_folder(), home() / "Downloads");
    env.unset("HOME");
    EXPECT_EQ(os::downloads_folder(), std::nullopt);
}
