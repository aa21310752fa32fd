/*
 * Checks when prepare_gst_environment points GStreamer's plugin, registry and scanner variables at
 * a runtime bundled beside the program, and where it puts the registry file. The fixture saves
 * every variable the code touches, makes a fresh root under /tmp with a program folder inside,
 * sets the four GStreamer variables to a sentinel and points the cache folder into the root.
 * TearDown restores or unsets each saved variable and removes the root. Each test builds a layout
 * of plugin folder, scanner and cache or temp folders, calls the function and reads the
 * environment back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "main/gst_environment.h"

namespace fs = std::filesystem;

namespace {

// The four variables the function may set; each starts as the sentinel so a test can tell which
// ones were written.
constexpr std::array<const char*, 4> GST_VARS = {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0",
                                                 "GST_REGISTRY_1_0", "GST_PLUGIN_SCANNER_1_0"};
// Folders that decide where the registry goes; they are saved so tests can unset or redirect them
// freely.
constexpr std::array<const char*, 4> OTHER_VARS = {"XDG_CACHE_HOME", "HOME", "XDG_RUNTIME_DIR", "TMPDIR"};

// Keeps an unset variable (nullopt) apart from one set to an empty string, so TearDown can restore
// either state exactly.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// A temporary program folder, with the variables this code reads and writes saved and restored.
class GstEnvironment : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : GST_VARS) saved_[name] = env(name);
        for (const char* name : OTHER_VARS) saved_[name] = env(name);
        // mkdtemp replaces the six Xs in place, so the array must be writable, and afterwards it
        // holds the root's path.
        char pattern[] = "/tmp/nelvora-gst-env-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        program_ = root_ / "program";
        fs::create_directories(program_);
        // Sentinels show whether a variable was overwritten or left alone.
        for (const char* name : GST_VARS) setenv(name, "untouched", 1);
        // Keeps the default registry base inside the root so no test writes into the real user
        // cache; the fallback tests unset it.
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    }
    void TearDown() override {
        // Variables that had a value get it back and unset ones are unset again, so sentinels
        // never leak into later tests.
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }

    // The folder whose presence marks a bundled runtime: <program>/lib/gstreamer-1.0.
    fs::path plugins() const { return program_ / "lib" / "gstreamer-1.0"; }
    void make_plugins() { fs::create_directories(plugins()); }
    // Only the scanner's kind matters to the tests (a regular file), not its content or mode.
    void make_scanner() { std::ofstream(program_ / "gst-plugin-scanner") << "#!/bin/sh\n"; }

    void expect_untouched(std::initializer_list<const char*> names) {
        // The streamed name makes a failure say which variable was written.
        for (const char* name : names) EXPECT_EQ(env(name), "untouched") << name;
    }

    std::map<std::string, std::optional<std::string>> saved_;
    fs::path root_;
    fs::path program_;
};

// A lib folder and a scanner are not enough: without the plugin folder nothing is written and no
// registry folder is made, and an empty program path changes nothing either.
TEST_F(GstEnvironment, WithoutABundledRuntimeNothingChanges) {
    fs::create_directories(program_ / "lib");
    make_scanner();
    nelvora::prepare_gst_environment(program_);
    expect_untouched({GST_VARS[0], GST_VARS[1], GST_VARS[2], GST_VARS[3]});
    EXPECT_FALSE(fs::exists(root_ / "cache" / "nelvora"));

    nelvora::prepare_gst_environment(fs::path());
    expect_untouched({GST_VARS[0], GST_VARS[1], GST_VARS[2], GST_VARS[3]});
}

// A symlink to a real directory at the plugin path is rejected like a regular file there, so the
// check does not follow links.
TEST_F(GstEnvironment, PluginFolderThatIsALinkOrAFileDoesNotCount) {
    fs::create_directories(root_ / "elsewhere");
    fs::create_directories(program_ / "lib");
    fs::create_directory_symlink(root_ / "elsewhere", plugins());
    make_scanner();
    nelvora::prepare_gst_environment(program_);
    expect_untouched({GST_VARS[0], GST_VARS[1], GST_VARS[2], GST_VARS[3]});

    fs::remove(plugins());
    std::ofstream(plugins()) << "not a folder";
    nelvora::prepare_gst_environment(program_);
    expect_untouched({GST_VARS[0], GST_VARS[1], GST_VARS[2], GST_VARS[3]});
}

// Both plugin paths name the bundled folder, the registry goes to
// <XDG_CACHE_HOME>/nelvora/gst-registry.bin with its folder created, and with no scanner its
// variable keeps the sentinel.
TEST_F(GstEnvironment, PluginFolderWithoutScannerSetsThree) {
    make_plugins();
    nelvora::prepare_gst_environment(program_);
    EXPECT_EQ(env("GST_PLUGIN_SYSTEM_PATH_1_0"), plugins().string());
    EXPECT_EQ(env("GST_PLUGIN_PATH_1_0"), plugins().string());
    EXPECT_EQ(env("GST_REGISTRY_1_0"), (root_ / "cache" / "nelvora" / "gst-registry.bin").string());
    EXPECT_TRUE(fs::is_directory(root_ / "cache" / "nelvora"));
    expect_untouched({"GST_PLUGIN_SCANNER_1_0"});
}

// A symlink to a real file and a directory are both ignored; only a plain file sets
// GST_PLUGIN_SCANNER_1_0 to its path.
TEST_F(GstEnvironment, ScannerMustBeARegularFile) {
    make_plugins();
    std::ofstream(root_ / "real-scanner") << "#!/bin/sh\n";
    fs::create_symlink(root_ / "real-scanner", program_ / "gst-plugin-scanner");
    nelvora::prepare_gst_environment(program_);
    expect_untouched({"GST_PLUGIN_SCANNER_1_0"});

    fs::remove(program_ / "gst-plugin-scanner");
    fs::create_directory(program_ / "gst-plugin-scanner");
    nelvora::prepare_gst_environment(program_);
    expect_untouched({"GST_PLUGIN_SCANNER_1_0"});

    fs::remove(program_ / "gst-plugin-scanner");
    make_scanner();
    nelvora::prepare_gst_environment(program_);
    EXPECT_EQ(env("GST_PLUGIN_SCANNER_1_0"), (program_ / "gst-plugin-scanner").string());
}

// A regular file at the cache path makes the nelvora folder impossible to create, yet the registry
// variable still names the path under it and the plugin paths are set.
TEST_F(GstEnvironment, RegistryFolderThatCannotBeMadeStillSetsTheVariables) {
    make_plugins();
    std::ofstream(root_ / "cache") << "a file where the cache folder should be";
    nelvora::prepare_gst_environment(program_);
    EXPECT_EQ(env("GST_REGISTRY_1_0"), (root_ / "cache" / "nelvora" / "gst-registry.bin").string());
    EXPECT_EQ(env("GST_PLUGIN_PATH_1_0"), plugins().string());
}

// With neither XDG_CACHE_HOME nor HOME, the registry goes under XDG_RUNTIME_DIR.
TEST_F(GstEnvironment, WithoutACacheFolderTheRuntimeFolderServes) {
    make_plugins();
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    nelvora::prepare_gst_environment(program_);
    EXPECT_EQ(env("GST_REGISTRY_1_0"), (root_ / "run" / "nelvora" / "gst-registry.bin").string());
}

// With no user folder at all, the base is TMPDIR/nelvora-<effective uid>, created with no group or
// other permission bits; lstat is used so a link in its place would not pass.
TEST_F(GstEnvironment, WithoutAnyUserFolderAPrivateTempFolderServes) {
    make_plugins();
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", root_.c_str(), 1);
    const fs::path mine = root_ / ("nelvora-" + std::to_string(geteuid()));

    nelvora::prepare_gst_environment(program_);
    EXPECT_EQ(env("GST_REGISTRY_1_0"), (mine / "nelvora" / "gst-registry.bin").string());
    struct stat info {};
    ASSERT_EQ(lstat(mine.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// An existing temp folder open to others, or a link to a private one, leaves GST_REGISTRY_1_0 at
// the sentinel and gets nothing created inside, while the plugin paths are still set.
TEST_F(GstEnvironment, APlantedTempFolderIsNotUsed) {
    make_plugins();
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", root_.c_str(), 1);
    const fs::path mine = root_ / ("nelvora-" + std::to_string(geteuid()));

    // Open to others: someone else could have put a registry in it.
    fs::create_directory(mine);
    // perms::all is 0777, so group and others can write into it.
    fs::permissions(mine, fs::perms::all);
    nelvora::prepare_gst_environment(program_);
    expect_untouched({"GST_REGISTRY_1_0"});
    EXPECT_EQ(env("GST_PLUGIN_PATH_1_0"), plugins().string());
    EXPECT_FALSE(fs::exists(mine / "nelvora"));

    // A link to a private folder of ours is refused as well.
    fs::remove(mine);
    fs::create_directory(root_ / "target");
    fs::permissions(root_ / "target", fs::perms::owner_all);
    fs::create_directory_symlink(root_ / "target", mine);
    nelvora::prepare_gst_environment(program_);
    expect_untouched({"GST_REGISTRY_1_0"});
}

}  // namespace
