#include "os/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nelvora::os {

namespace fs = std::filesystem;

namespace {

Error system_error(int error_number, const std::string& what, const fs::path& path) {
    return Error(std::strerror(error_number)).context(what + " " + path.string());
}

bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now so that a failing close is seen.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

}  // namespace

Status create_private_folders(const fs::path& folder) {
    fs::path target = folder;
    while (target.has_relative_path() && target.filename().empty()) target = target.parent_path();
    if (target.empty()) return ok_status();

    // The missing folders, deepest first.
    std::vector<fs::path> missing;
    for (fs::path p = target; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Error("not a folder").context("cannot create folder " + p.string());
            break;
        }
        if (errno != ENOENT) return system_error(errno, "cannot create folder", p);
        missing.push_back(p);
        if (p == p.parent_path() || !p.has_relative_path()) break;
    }

    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) continue;
        int error_number = errno;
        // Someone else may have made it in the meantime.
        if (error_number == EEXIST && is_folder(*it)) continue;
        return system_error(error_number, "cannot create folder", *it);
    }
    return ok_status();
}

Status write_private_file(const fs::path& path, std::string_view bytes) {
    // O_NONBLOCK keeps a FIFO planted at the name from blocking the open; it does not change
    // writing to a regular file.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (fd.get() < 0) return system_error(errno, "cannot open", path);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return system_error(errno, "cannot inspect", path);
    if (!S_ISREG(st.st_mode)) return Error("not a regular file").context("cannot write " + path.string());
    // A file left from before keeps its old mode through O_TRUNC.
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
        return system_error(errno, "cannot make private", path);
    }

    while (!bytes.empty()) {
        ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error(errno, "cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // The rename that usually follows must not publish a file whose data is still in flight.
    if (::fsync(fd.get()) != 0) return system_error(errno, "cannot write", path);
    if (fd.close() != 0) return system_error(errno, "cannot write", path);
    return ok_status();
}

Status replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return system_error(errno, "cannot rename " + from.string() + " to", to);
    }
    return ok_status();
}

}  // namespace nelvora::os
