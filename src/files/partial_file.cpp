/*
 * Writes a received file under a random temporary name in the target folder, and the destructor
 * unlinks that temporary unless keep has succeeded. create opens the temporary, the caller writes
 * through file(), and keep then closes the file and moves it. The move goes either over the
 * existing entry or to the first free collision name.
 */
#include "files/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/collision_name.h"
#include "files/inbox_fs.h"
#include "files/temporary_name.h"

namespace nelvora {

namespace {

// A random part of 64 bits meets an existing name about never; a few tries are plenty.
constexpr int CREATE_TRIES = 8;

}  // namespace

Result<PartialFile> PartialFile::create(FileHandle folder, std::string name, bool replace) {
    // O_EXCL makes the open fail with EEXIST when any entry already has the name, so an existing
    // file is never opened. That case draws a new name, and any other error ends the attempts at
    // once.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < CREATE_TRIES; ++attempt) {
        std::string temporary = new_temporary_name();
        int fd = ::openat(folder.get(), temporary.c_str(), flags, 0666);
        if (fd >= 0) return PartialFile(std::move(folder), FileHandle(fd), std::move(temporary), std::move(name), replace);
        if (errno != EEXIST) return Error(os_error_text(errno));
    }
    return Error(os_error_text(EEXIST));
}

PartialFile::PartialFile(FileHandle folder, FileHandle file, std::string temporary, std::string name, bool replace)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      temporary_(std::move(temporary)),
      name_(std::move(name)),
      replace_(replace) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      name_(std::move(other.name_)),
      replace_(other.replace_) {}

PartialFile::~PartialFile() {
    // The handle is closed before the unlink, and a failed unlink is ignored.
    file_ = FileHandle();
    if (!temporary_.empty()) (void)::unlinkat(folder_.get(), temporary_.c_str(), 0);
}

Result<std::string> PartialFile::keep(const std::function<bool(const std::string&)>& taken) {
    Status closed = file_.close();
    // After a failed close or rename, temporary_ is still set, so the destructor removes the
    // temporary.
    if (!closed) return closed.error();
    if (replace_) {
        if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
            return Error(os_error_text(errno));
        }
        temporary_.clear();
        return name_;
    }
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = n == 1 ? name_ : collision_candidate(name_, n);
        // The first candidate is the announced name itself and is not checked against taken; later
        // ones are, for example n = 2 gives collision_candidate(name_, 2).
        if (is_temporary_name(candidate) || (n > 1 && taken(candidate))) continue;
        auto moved = move_without_replacing(folder_, temporary_, candidate);
        if (!moved) return moved.error();
        // False means that name now exists, so the loop goes on with the next n.
        if (*moved) {
            temporary_.clear();
            return candidate;
        }
    }
}

}  // namespace nelvora
