/*
 * Keeps one process-wide optional installer path behind a mutex. The setter replaces it and the
 * getter copies it under the same lock, so a reader gets either the old or the new path whole.
 */
#include "update/pending_installer.h"

#include <mutex>

namespace nelvora {

namespace {

struct PendingInstaller {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

PendingInstaller PENDING_INSTALLER;

}  // namespace

void set_pending_installer(std::filesystem::path path) {
    std::lock_guard lock(PENDING_INSTALLER.mutex);
    PENDING_INSTALLER.path = std::move(path);
}

std::optional<std::filesystem::path> pending_installer() {
    std::lock_guard lock(PENDING_INSTALLER.mutex);
    return PENDING_INSTALLER.path;
}

}  // namespace nelvora
