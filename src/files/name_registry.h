#pragma once
// The top-level names in the inbox that transfers have chosen and not finished. A received
// file lies under a temporary name until its End, so the inbox alone does not show that its
// real name is taken; transfers on the host's other channels look here as well.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace nelvora {

struct NameRegistry {
    std::mutex lock;
    std::set<std::string> paths;  // the inbox folder joined with each reserved name
};

using NameRegistryRef = std::shared_ptr<NameRegistry>;

// The process's one registry: every channel of the host writes to the same inbox.
NameRegistryRef shared_name_registry();

// A name held in a registry, given back when this is dropped.
class ReservedName {
public:
    ReservedName(NameRegistryRef registry, std::string path) : registry_(std::move(registry)), path_(std::move(path)) {}
    ReservedName(ReservedName&& other) noexcept = default;
    ReservedName& operator=(ReservedName&&) = delete;
    ~ReservedName();

private:
    NameRegistryRef registry_;
    std::string path_;
};

// `first` when nothing in `dir` has that name and nobody reserved it, else the first such
// collision name; reserved in the same step, so two transfers never choose the same one.
// `chosen` receives the name.
ReservedName reserve_free_name(const NameRegistryRef& registry, const std::filesystem::path& dir,
                               const std::string& first, std::string& chosen);

// Somebody holds `name` in `dir`.
bool is_reserved(NameRegistry& registry, const std::filesystem::path& dir, const std::string& name);

}  // namespace nelvora
