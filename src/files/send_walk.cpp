/*
 * Walks a dropped path recursively into SendEntry items. Regular files go in with their size, and
 * folders only when nothing below them was added. Each child's relative name is the caller's
 * rel_path plus "/" and the child's name as UTF-8.
 */
#include "files/send_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "files/lossy_utf8.h"

namespace nelvora {

namespace fs = std::filesystem;

namespace {

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

void collect_send_entries(const fs::path& path, const std::string& rel_path, std::vector<SendEntry>& entries) {
    struct stat st {};
    // lstat does not follow links, so a link is neither a file nor a folder here and is skipped.
    if (::lstat(path.c_str(), &st) != 0) return;

    if (S_ISREG(st.st_mode)) {
        entries.push_back({path, rel_path, std::uint64_t(st.st_size), false});
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;

    std::unique_ptr<DIR, DirClose> dir(::opendir(path.c_str()));
    if (!dir) return;
    const std::size_t before = entries.size();
    // A read error ends the listing; what was listed so far still counts.
    while (const dirent* child = ::readdir(dir.get())) {
        if (std::strcmp(child->d_name, ".") == 0 || std::strcmp(child->d_name, "..") == 0) continue;
        // The disk path keeps the raw name bytes; only the name the host sees is converted.
        collect_send_entries(path / child->d_name, rel_path + "/" + lossy_utf8(child->d_name), entries);
    }
    // This also covers a folder whose children were all skipped, so it still arrives as an empty
    // folder.
    if (entries.size() == before) entries.push_back({path, rel_path, 0, true});
}

}  // namespace nelvora
