/*
 * Keeps a process-wide set of inbox paths that transfers have picked, and ReservedName gives its
 * path back when it is destroyed. reserve_free_name checks and inserts under the registry lock, so
 * choosers on different channels see each other's picks.
 */
#include "files/name_registry.h"

#include "files/collision_name.h"
#include "files/inbox_fs.h"
#include "files/temporary_name.h"

namespace nelvora {

namespace fs = std::filesystem;

namespace {

// Normalised so that the same folder written in different ways gives the same key.
std::string key(const fs::path& dir, const std::string& name) { return (dir / name).lexically_normal().string(); }

}  // namespace

NameRegistryRef shared_name_registry() {
    static NameRegistryRef registry = std::make_shared<NameRegistry>();
    return registry;
}

ReservedName::~ReservedName() {
    // A moved-from name has a null registry and releases nothing.
    if (!registry_) return;
    std::lock_guard guard(registry_->lock);
    registry_->paths.erase(path_);
}

ReservedName reserve_free_name(const NameRegistryRef& registry, const fs::path& dir, const std::string& first,
                               std::string& chosen) {
    std::lock_guard guard(registry->lock);
    chosen = choose_free_name(first, [&](const std::string& name) {
        // A name is refused if it has the form of a temporary name, is already reserved, or
        // already exists on disk.
        return is_temporary_name(name) || registry->paths.count(key(dir, name)) > 0 || entry_exists(dir / name);
    });
    std::string path = key(dir, chosen);
    registry->paths.insert(path);
    return ReservedName(registry, std::move(path));
}

bool is_reserved(NameRegistry& registry, const fs::path& dir, const std::string& name) {
    std::lock_guard guard(registry.lock);
    return registry.paths.count(key(dir, name)) > 0;
}

}  // namespace nelvora
