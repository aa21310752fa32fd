/*
 * Makes a file under a fixed name by unlinking the name and then creating it exclusively, and
 * keeps one owned descriptor for writing and closing. Callers create, then write_all, then close,
 * so that a failing close is reported; the destructor closes silently when close was never called.
 */
#include "os/fresh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace nelvora::os {

namespace {

Error system_error() { return Error(std::strerror(errno)); }

}  // namespace

Result<FreshFile> FreshFile::create(const std::filesystem::path& path, mode_t mode) {
    // A name that is already missing is fine; any other unlink failure, such as a folder or a
    // denied permission, stops here.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_error();
    // O_EXCL with O_NOFOLLOW: if anything appeared at the name since the unlink, this fails
    // rather than writing into it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return system_error();
    // Wrapped before fchmod, so the descriptor is closed when fchmod fails.
    FreshFile file(fd);
    // The umask may have taken bits away.
    if (::fchmod(fd, mode) != 0) return system_error();
    return file;
}

// The moved-from object holds -1, so its destructor and close do nothing.
FreshFile::FreshFile(FreshFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FreshFile::~FreshFile() {
    if (fd_ >= 0) ::close(fd_);
}

Status FreshFile::write_all(std::span<const char> bytes) {
    if (fd_ < 0) return Error("the file is closed");
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error();
        }
        // A short write is retried with the bytes that remain.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return ok_status();
}

Status FreshFile::close() {
    if (fd_ < 0) return ok_status();
    int result = ::close(std::exchange(fd_, -1));
    if (result != 0) return system_error();
    return ok_status();
}

Status remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return system_error();
    return ok_status();
}

}  // namespace nelvora::os
