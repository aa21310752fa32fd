/*
 * Keeps the recent-devices list unique, newest first and capped, saving the record after each
 * addition.
 */
#include "config/recent.h"

#include <algorithm>

#include "config/config_store.h"

namespace nelvora {

void remove_recent(std::vector<std::string>& recent, std::string_view id) {
    std::erase_if(recent, [&](const std::string& entry) { return entry == id; });
}

void add_recent(Config& config, std::string_view id) {
    // Removing first moves a repeated ID to the front instead of duplicating it.
    remove_recent(config.recent, id);
    config.recent.insert(config.recent.begin(), std::string(id));
    if (config.recent.size() > MAX_RECENT) config.recent.resize(MAX_RECENT);
    save_config(config);
}

}  // namespace nelvora
