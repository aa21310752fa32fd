#pragma once
// A private NELVORA_CONFIG_DIR for each test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nelvora::testing {

class ConfigDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_mask = ::umask(022);
        env.set("NELVORA_CONFIG_DIR", config_dir().string());
    }
    void TearDown() override { ::umask(old_mask); }

    // A folder that does not exist yet: the first save creates it.
    std::filesystem::path config_dir() const { return root.path() / "settings" / "nelvora"; }
    std::filesystem::path config_file() const { return config_dir() / "config.json"; }
    std::filesystem::path file_in_dir(const char* name) const { return config_dir() / name; }

    void write_config_file(std::string_view text) {
        std::filesystem::create_directories(config_dir());
        write_text(config_file(), text);
    }

    TempDir root;
    ScopedEnv env;
    mode_t old_mask = 0;
};

}  // namespace nelvora::testing
