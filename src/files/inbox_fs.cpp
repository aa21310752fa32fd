/*
 * Wraps the *at system calls so each received folder and file is reached through its parent's
 * descriptor, with no link followed below the inbox. Failures become Error values carrying the
 * system's text.
 */
#include "files/inbox_fs.h"

#include <fcntl.h>
#include <stdio.h>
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
    // lstat means a dangling link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

Result<FileHandle> open_inbox_folder(const fs::path& inbox) {
    const fs::path folder = inbox.empty() ? fs::path(".") : inbox;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An already existing folder is no error here; ec is set only on failure.
    if (ec) return os_error(ec.value());
    FileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.is_open()) return os_error(errno);
    return handle;
}

Result<FileHandle> open_child_folder(const FileHandle& parent, const std::string& name) {
    // EEXIST is accepted because the name may already be a folder or something else; the openat
    // below decides which.
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
    // O_NOFOLLOW turns a link at `name` into ELOOP; O_DIRECTORY refuses anything but a folder.
    FileHandle handle(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.is_open()) return os_error(errno);
    return handle;
}

Result<EntryKind> child_entry(const FileHandle& parent, const std::string& name) {
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name is a normal answer, not an error.
        if (errno == ENOENT) return EntryKind::None;
        return os_error(errno);
    }
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

Result<bool> move_without_replacing(const FileHandle& folder, const std::string& from, const std::string& to) {
    const int dir = folder.get();
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // These errno values mean a rename without replacing is unavailable here, so the fallbacks are
    // tried; any other failure is final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return os_error(errno);
    // No such rename here: a second name, then the first one goes.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
        (void)::unlinkat(dir, from.c_str(), 0);
        // The link already made the file reachable as `to`, so a failed unlink of `from` still
        // counts as renamed.
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP) return os_error(errno);
    // Nor hard links: only a look first is left.
    auto kind = child_entry(folder, to);
    if (!kind) return kind.error();
    // A folder or any other entry counts as taken.
    if (*kind != EntryKind::None) return false;
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return os_error(errno);
    return true;
}

}  // namespace nelvora
