#include "files/inbox_messages.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "files/collision_name.h"
#include "files/inbox_fs.h"
#include "files/inbox_dir.h"
#include "files/name_registry.h"
#include "files/temporary_name.h"
#include "files/path_rules.h"

namespace nelvora {

namespace fs = std::filesystem;
using protocol::FileMsg;

namespace {

// The transfer's first failure: nothing more is written until Done.
FileMsg fail(InboxState& inbox, std::string msg) {
    inbox.failed = true;
    inbox.open.reset();
    return FileMsg::Error{std::move(msg)};
}

void reset(InboxState& inbox) {
    inbox.open.reset();
    inbox.names.clear();
    inbox.reserved.clear();
    inbox.files_saved = 0;
    inbox.failed = false;
    inbox.short_file.reset();
}

// Keeps one chosen name per top-level item for the whole transfer, so that later paths below
// it follow it into a renamed folder. The name stays reserved until Done.
const std::string& chosen_name(InboxState& inbox, const fs::path& dir, const std::string& first) {
    auto found = inbox.names.find(first);
    if (found != inbox.names.end()) return found->second;
    std::string chosen;
    inbox.reserved.push_back(reserve_free_name(inbox.registry, dir, first, chosen));
    return inbox.names.emplace(first, std::move(chosen)).first->second;
}

// The folder of the first `count` parts, each created when missing.
Result<FileHandle> open_folders(const fs::path& dir, const std::vector<std::string>& parts, std::size_t count) {
    auto folder = open_inbox_folder(dir);
    if (!folder) return folder;
    FileHandle current = std::move(folder).value();
    for (std::size_t i = 0; i < count; ++i) {
        auto child = open_child_folder(current, parts[i]);
        if (!child) return child;
        current = std::move(child).value();
    }
    return current;
}

// The file `name` in `folder`, written under a temporary name. What has the name now (an
// earlier file of this transfer, or a link someone planted) gives way once the file is whole;
// a folder does not.
Result<PartialFile> start_file(FileHandle folder, const std::string& name) {
    auto existing = child_entry(folder, name);
    if (!existing) return existing.error();
    if (*existing == EntryKind::Folder) return Error(os_error_text(EISDIR));
    // Another transfer's temporary is never replaced.
    const bool replace = *existing == EntryKind::Other && !is_temporary_name(name);
    return PartialFile::create(std::move(folder), name, replace);
}

// FileMsg::File (with `size`) or FileMsg::Dir (without).
std::optional<FileMsg> receive_path(InboxState& inbox, const std::string& path, std::optional<std::uint64_t> size) {
    auto parts = safe_path_parts(path);
    if (!parts) return fail(inbox, "unsafe path refused: " + path);

    const fs::path dir = inbox_dir();
    const std::string first = (*parts)[0];
    (*parts)[0] = chosen_name(inbox, dir, first);

    if (!size) {
        auto folder = open_folders(dir, *parts, parts->size());
        if (!folder) return fail(inbox, folder.error().message());
        return std::nullopt;
    }

    // A file left open by a missing End is not counted, and goes.
    inbox.open.reset();
    auto folder = open_folders(dir, *parts, parts->size() - 1);
    if (!folder) return fail(inbox, folder.error().message());
    auto file = start_file(std::move(folder).value(), parts->back());
    if (!file) return fail(inbox, file.error().message());
    inbox.open.emplace(OpenFile{std::move(file).value(), *size, path, parts->size() == 1 ? first : std::string()});
    return std::nullopt;
}

std::optional<FileMsg> end_file(InboxState& inbox) {
    if (!inbox.open) return std::nullopt;
    // A file that lost bytes on the way is not kept, and fails only itself: the report of it
    // waits for Done, and the rest of the transfer goes on.
    if (inbox.open->remaining > 0) {
        if (!inbox.short_file) inbox.short_file = inbox.open->path;
        inbox.open.reset();
        return std::nullopt;
    }
    OpenFile done = std::move(*inbox.open);
    inbox.open.reset();
    const fs::path dir = inbox_dir();
    // Only a top-level name can be held by another transfer.
    auto kept = done.file.keep([&](const std::string& name) {
        return !done.first.empty() && is_reserved(*inbox.registry, dir, name);
    });
    if (!kept) return fail(inbox, kept.error().message());
    // A later file of the same name in this transfer replaces this one, under its new name.
    if (!done.first.empty()) inbox.names[done.first] = *kept;
    ++inbox.files_saved;
    return std::nullopt;
}

std::optional<FileMsg> finish(InboxState& inbox) {
    std::optional<FileMsg> reply;
    if (inbox.short_file && !inbox.failed) {
        reply = FileMsg::Error{"file ended short of its size: " + *inbox.short_file};
    } else if (!inbox.failed) {
        reply = FileMsg::Saved{inbox_dir().string(), inbox.files_saved};
    }
    reset(inbox);
    return reply;
}

}  // namespace

std::optional<FileMsg> handle_file_msg(InboxState& inbox, std::string_view text) {
    auto msg = protocol::read_file_msg(text);
    if (!msg) return std::nullopt;
    if (inbox.failed && !std::holds_alternative<FileMsg::Done>(*msg)) return std::nullopt;

    return std::visit(
        [&](const auto& m) -> std::optional<FileMsg> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, FileMsg::File>) {
                return receive_path(inbox, m.path, m.size);
            } else if constexpr (std::is_same_v<T, FileMsg::Dir>) {
                return receive_path(inbox, m.path, std::nullopt);
            } else if constexpr (std::is_same_v<T, FileMsg::End>) {
                return end_file(inbox);
            } else if constexpr (std::is_same_v<T, FileMsg::Done>) {
                return finish(inbox);
            } else {
                return std::nullopt;  // answers are the controller's to read
            }
        },
        static_cast<const FileMsg::variant&>(*msg));
}

std::optional<FileMsg> write_chunk(InboxState& inbox, std::span<const std::uint8_t> bytes) {
    if (!inbox.open) return std::nullopt;
    // Bytes beyond the announced size are dropped.
    std::uint64_t n = std::min<std::uint64_t>(inbox.open->remaining, bytes.size());
    inbox.open->remaining -= n;
    if (n == 0) return std::nullopt;
    Status written = write_all(inbox.open->file.file(), bytes.first(std::size_t(n)));
    if (!written) return fail(inbox, written.error().message());
    return std::nullopt;
}

}  // namespace nelvora
