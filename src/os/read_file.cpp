/*
 * Reads a whole file with plain read calls in 16 KiB chunks, appending each chunk until end of
 * file; each error names the failing step and the path.
 */
#include "os/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nelvora::os {

Result<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(std::strerror(errno)).context("cannot open " + path.string());

    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A zero-byte read ends the loop, so an empty file gives an empty string.
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, because close may overwrite it.
            int error_number = errno;
            ::close(fd);
            return Error(std::strerror(error_number)).context("cannot read " + path.string());
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

}  // namespace nelvora::os
