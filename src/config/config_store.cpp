#include "config/config_store.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "config/config_path.h"
#include "config/config_reader.h"
#include "config/config_writer.h"
#include "core/text.h"
#include "os/private_file.h"
#include "os/read_file.h"

namespace nelvora {

namespace fs = std::filesystem;

namespace {

// A settings file that existed but did not read. It holds the only copy of the old identity and
// passwords, so the first save moves it aside instead of overwriting it.
std::mutex unreadable_mutex;
std::optional<fs::path> unreadable_file;

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

Result<ConfigReading> read_settings(const fs::path& path) {
    auto text = os::read_file(path);
    if (!text) return text.error();
    if (!is_valid_utf8(*text)) return Error("not UTF-8 text");
    return read_config_text(*text);
}

// Moves the unreadable file aside when it is the one about to be replaced. The new file must not
// go in when that fails.
Status keep_unreadable(const fs::path& path) {
    std::lock_guard lock(unreadable_mutex);
    if (!unreadable_file || *unreadable_file != path) return ok_status();
    Status moved = os::replace_file(path, with_suffix(path, ".bad"));
    if (!moved) {
        std::error_code ec;
        // Gone in the meantime: nothing is left to keep.
        if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return moved;
    }
    unreadable_file.reset();
    return ok_status();
}

}  // namespace

Config load_config() {
    fs::path path = config_path();
    auto reading = read_settings(path);

    std::error_code ec;
    bool exists = fs::exists(fs::status(path, ec));
    {
        std::lock_guard lock(unreadable_mutex);
        unreadable_file = exists && !reading ? std::optional<fs::path>(path) : std::nullopt;
    }
    if (!exists) {
        Config config = reading ? std::move(reading->config) : Config::defaults();
        save_config(config);
        return config;
    }
    if (!reading) return Config::defaults();
    if (reading->drew_identity) save_config(reading->config);
    return std::move(reading->config);
}

Status write_config(const Config& config) {
    fs::path path = config_path();
    fs::path folder = path.parent_path();
    // A failure here shows as a failing write below.
    if (!folder.empty()) (void)os::create_private_folders(folder);

    fs::path temporary = with_suffix(path, ".tmp");
    Status written = os::write_private_file(temporary, render_config(config));
    if (!written) return std::move(written).context("cannot save settings");
    Status kept = keep_unreadable(path);
    if (!kept) return std::move(kept).context("cannot keep the unreadable settings file");
    return os::replace_file(temporary, path).context("cannot save settings");
}

void save_config(const Config& config) { (void)write_config(config); }

}  // namespace nelvora
