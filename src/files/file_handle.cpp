/*
 * Wraps a POSIX descriptor in a move-only owner and gives the transfer its low-level reads, full
 * writes and the opening of a file to send. Failures come back as Status values whose text is
 * built by os_error_text.
 */
#include "files/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nelvora {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // The self check matters: without it, a self-move would close the descriptor and then leave
    // fd_ at -1.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

Status FileHandle::close() {
    // fd_ is cleared before closing, so the handle is empty even when the close fails, and the
    // destructor never closes the number twice.
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return Error(os_error_text(errno));
    return ok_status();
}

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Status write_all(const FileHandle& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return Error(os_error_text(errno));
        }
        // A short write moves past what was written and loops. For example, 16384 bytes with 10000
        // written leaves 6384 for the next pass.
        bytes = bytes.subspan(std::size_t(written));
    }
    return ok_status();
}

FileHandle open_regular_file(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // fstat checks the descriptor already opened, not the name, so the regular-file test applies
    // to the very file that will be read.
    if (!file.is_open() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileHandle();
    return file;
}

std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> bytes) {
    while (true) {
        ssize_t n = ::read(file.get(), bytes.data(), bytes.size());
        if (n >= 0) return std::size_t(n);
        // EINTR retries; any other error looks like the end of the file to the caller.
        if (errno != EINTR) return 0;
    }
}

}  // namespace nelvora
