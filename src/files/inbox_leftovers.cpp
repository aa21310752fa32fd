/*
 * Walks the inbox through folder descriptors, unlinking regular files with temporary names and
 * descending into real folders up to max_path_parts levels. An entry that cannot be examined or
 * opened is skipped, so it does not stop the sweep.
 */
#include "files/inbox_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/file_handle.h"
#include "files/path_rules.h"
#include "files/temporary_name.h"

namespace nelvora {

namespace {

// The names in an open folder; the folder's own descriptor stays open.
std::vector<std::string> list_names(const FileHandle& folder) {
    std::vector<std::string> names;
    // fdopendir takes over its descriptor and closedir closes it, so a dup keeps the caller's
    // handle open.
    int fd = ::dup(folder.get());
    if (fd < 0) return names;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(listing);
    return names;
}

void clear_folder(const FileHandle& folder, std::size_t depth) {
    for (const std::string& name : list_names(folder)) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link report as a link, which matches neither branch, so it
        // is left alone.
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && is_temporary_name(name)) {
            (void)::unlinkat(folder.get(), name.c_str(), 0);
        } else if (S_ISDIR(st.st_mode) && depth < max_path_parts) {
            // O_NOFOLLOW still refuses a link if the folder was replaced by one after the fstatat.
            FileHandle child(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.is_open()) clear_folder(child, depth + 1);
        }
    }
}

}  // namespace

void clear_inbox_leftovers(const std::filesystem::path& inbox) {
    const std::filesystem::path folder = inbox.empty() ? std::filesystem::path(".") : inbox;
    FileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.is_open()) clear_folder(handle, 0);
}

}  // namespace nelvora
