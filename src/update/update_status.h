#pragma once
// What the front ends show of the self-update, and the slot the update threads write it to.

#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace nelvora {

namespace update_status {
struct Idle { bool operator==(const Idle&) const = default; };          // no check yet
struct Checking { bool operator==(const Checking&) const = default; };  // no download begun
struct UpToDate { bool operator==(const UpToDate&) const = default; };
struct Downloading {  // the feed's version text as written
    std::string version;
    bool operator==(const Downloading&) const = default;
};
struct Ready {  // its verified installer waits to be started
    std::string version;
    bool operator==(const Ready&) const = default;
};
struct Failed {  // the check's error on one line
    std::string message;
    bool operator==(const Failed&) const = default;
};
}  // namespace update_status

using UpdateStatus = std::variant<update_status::Idle, update_status::Checking, update_status::UpToDate,
                                  update_status::Downloading, update_status::Ready, update_status::Failed>;

// Each write replaces the whole value; the front end only reads it.
struct UpdateStatusSlot {
    std::mutex mutex;
    UpdateStatus status;
};
using UpdateSlot = std::shared_ptr<UpdateStatusSlot>;

inline UpdateSlot make_update_slot() { return std::make_shared<UpdateStatusSlot>(); }

inline UpdateStatus read_update_status(UpdateStatusSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.status;
}

}  // namespace nelvora
