/*
 * Works out the per-user folders from environment variables, falling back to fixed paths under
 * $HOME. Settings and caches take an absolute XDG variable or a folder under home. Downloads tries
 * its own variable first, then the last usable assignment in user-dirs.dirs inside the settings
 * folder, then home's Downloads folder, and that last one only if it exists. A variable set to
 * empty counts as unset throughout.
 */
#include "os/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace nelvora::os {

namespace fs = std::filesystem;

namespace {

// Unlike environment_value, an empty value is treated the same as an unset one.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The base-directory rules ignore a relative XDG path: it would depend on the current folder.
std::optional<fs::path> xdg_env(const char* name) {
    auto value = env_value(name);
    if (!value) return std::nullopt;
    fs::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// For example, with XDG_CONFIG_HOME unset and HOME=/home/u, this gives /home/u/.config.
std::optional<fs::path> xdg_or_home(const char* variable, const char* under_home) {
    if (auto path = xdg_env(variable)) return path;
    if (auto home = profile_folder()) return *home / under_home;
    return std::nullopt;
}

// One assignment of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path in
// double quotes, with shell backslash escapes. Anything else is not a usable folder.
std::optional<fs::path> parse_download_line(std::string_view line) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, key.size()) != key) return std::nullopt;
    line.remove_prefix(key.size());
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        // A backslash makes the next character literal; a lone backslash at the very end is kept
        // as itself.
        if (c == '\\' && i + 1 < line.size()) c = line[++i];
        value += c;
    }
    if (!closed) return std::nullopt;

    constexpr std::string_view home_var = "$HOME";
    // $HOME must stand as a whole word: "$HOMEX/a" fails this test and is then rejected below as a
    // relative path.
    if (std::string_view(value).substr(0, home_var.size()) == home_var &&
        (value.size() == home_var.size() || value[home_var.size()] == '/')) {
        auto home = profile_folder();
        if (!home) return std::nullopt;
        std::string rest = value.substr(home_var.size());
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        return rest.empty() ? *home : *home / rest;
    }
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> download_dir_from_user_dirs() {
    auto settings = roaming_app_data();
    if (!settings) return std::nullopt;
    std::ifstream file(*settings / "user-dirs.dirs");
    if (!file) return std::nullopt;
    // The file is sourced by shells, so a later assignment wins.
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(file, line)) {
        // A line that cannot be parsed leaves an earlier result in place.
        if (auto path = parse_download_line(line)) found = std::move(path);
    }
    return found;
}

}  // namespace

std::optional<fs::path> roaming_app_data() { return xdg_or_home("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> local_app_data() { return xdg_or_home("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> downloads_folder() {
    if (auto path = xdg_env("XDG_DOWNLOAD_DIR")) return path;
    if (auto path = download_dir_from_user_dirs()) return path;
    auto home = profile_folder();
    if (!home) return std::nullopt;
    fs::path downloads = *home / "Downloads";
    std::error_code ec;
    // The error_code keeps a failing stat from throwing; the folder then simply counts as absent.
    if (fs::is_directory(downloads, ec)) return downloads;
    return std::nullopt;
}

std::optional<fs::path> profile_folder() {
    auto home = env_value("HOME");
    if (!home) return std::nullopt;
    return fs::path(*home);
}

}  // namespace nelvora::os
