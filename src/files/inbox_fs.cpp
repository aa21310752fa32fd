#include "files/inbox_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace nelvora {

namespace fs = std::filesystem;

namespace {

Error os_error(int error_number) { return Error(os_error_text(error_number)); }

}  // namespace

bool entry_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Result<FileHandle> open_inbox_folder(const fs::path& inbox) {
    const fs::path folder = inbox.empty() ? fs::path(".") : inbox;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return os_error(ec.value());
    FileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.is_open()) return os_error(errno);
    return handle;
}

Result<FileHandle> open_child_folder(const FileHandle& parent, const std::string& name) {
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
    // O_NOFOLLOW turns a link at `name` into ELOOP; O_DIRECTORY refuses anything but a folder.
    FileHandle handle(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.is_open()) return os_error(errno);
    return handle;
}

Result<FileHandle> create_child_file(const FileHandle& parent, const std::string& name) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent.get(), name.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Removing a link removes the link itself; a folder gives EISDIR and stays.
        if (::unlinkat(parent.get(), name.c_str(), 0) != 0) return os_error(errno);
        fd = ::openat(parent.get(), name.c_str(), flags, 0666);
    }
    if (fd < 0) return os_error(errno);
    return FileHandle(fd);
}

}  // namespace nelvora
