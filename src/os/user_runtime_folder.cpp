/*
 * Picks a per-user folder: XDG_RUNTIME_DIR when it is absolute, otherwise a uid-named folder in
 * the system temp folder that is created or checked before use.
 */
#include "os/user_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace nelvora::os {

namespace fs = std::filesystem;

Result<fs::path> user_runtime_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        fs::path path(runtime);
        if (path.is_absolute()) return path;
    }

    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return Error("no temporary folder: " + ec.message());

    const uid_t uid = geteuid();
    fs::path folder = temp / ("nelvora-" + std::to_string(uid));
    // EEXIST is accepted so a folder left from an earlier run can be reused; the lstat checks
    // below decide whether it may be.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error("cannot create " + folder.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        return Error("cannot inspect " + folder.string() + ": " + std::strerror(errno));
    }
    // lstat does not follow links, so a link with this name fails S_ISDIR; the 077 mask rejects
    // any group or other bit, so mode 0755 fails.
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
        return Error(folder.string() + " is not a private folder of this user");
    }
    return folder;
}

}  // namespace nelvora::os
