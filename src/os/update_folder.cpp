/*
 * Picks a per-user folder named nelvora under the runtime directory, else under the cache
 * directory, else under $HOME/.cache, and makes it private. private_update_folder creates any
 * missing folders, then opens the result without following links. It requires the effective user
 * to own the folder and removes group and other access when any is set.
 */
#include "os/update_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "os/private_file.h"

namespace nelvora::os {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> base_folder() {
    // Only nonempty absolute values count; a relative XDG_RUNTIME_DIR falls through to the next
    // choice.
    if (auto runtime = absolute_variable("XDG_RUNTIME_DIR")) return runtime;
    if (auto cache = absolute_variable("XDG_CACHE_HOME")) return cache;
    if (auto home = absolute_variable("HOME")) return *home / ".cache";
    return std::nullopt;
}

Error folder_error(const fs::path& folder, const std::string& why) {
    return Error(why).context("cannot use folder " + folder.string());
}

}  // namespace

std::optional<fs::path> update_folder_location() {
    auto base = base_folder();
    if (!base) return std::nullopt;
    return *base / "nelvora";
}

Result<fs::path> private_update_folder() {
    auto location = update_folder_location();
    if (!location) return Error("neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME is set");
    const fs::path folder = *location;
    if (Status made = create_private_folders(folder); !made) return made.error();

    // Opened without following a link, so the checks below are about the folder itself.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return folder_error(folder, std::strerror(errno));
    struct stat st {};
    // The failure is held here so the descriptor is closed on every path before returning.
    std::optional<Error> failure;
    if (::fstat(fd, &st) != 0) {
        failure = folder_error(folder, std::strerror(errno));
    } else if (st.st_uid != ::geteuid()) {
        failure = folder_error(folder, "owned by another user");
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        failure = folder_error(folder, std::strerror(errno));
    }
    ::close(fd);
    if (failure) return *failure;
    return folder;
}

}  // namespace nelvora::os
