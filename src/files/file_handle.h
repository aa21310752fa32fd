#pragma once
// An open file descriptor and the few calls the transfer makes on one.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.h"

namespace nelvora {

// One open file descriptor, closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes now, so that a failing close is seen.
    Status close();

private:
    int fd_ = -1;
};

// The system's text for an error number, "{} (os error {})".
std::string os_error_text(int error_number);

// Writes every byte.
Status write_all(const FileHandle& file, std::span<const std::uint8_t> bytes);

// Opens a regular file for reading, without following a link at its name and without
// blocking on a FIFO that took its place; an empty handle when that fails.
FileHandle open_regular_file(const std::filesystem::path& path);

// Reads up to bytes.size() bytes; 0 at the end of the file or on a read error.
std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> bytes);

}  // namespace nelvora
