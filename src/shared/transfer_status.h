#pragma once
// The progress of the one outgoing transfer, as the window and the test client read it.

#include <cstdint>
#include <string>

namespace nelvora {

struct TransferStatus {
    std::string note;              // the line shown to the user
    std::uint64_t bytes_sent = 0;  // file bytes the channel accepted so far
    std::uint64_t bytes_total = 0; // sum of the sizes the walk saw
    bool done = false;             // interrupted, or the host has answered
    bool failed = false;

    bool operator==(const TransferStatus&) const = default;
};

// The note of a transfer claimed while its sender is still walking the dropped folders.
inline constexpr const char* STARTING_NOTE = "Sending\u2026";

}  // namespace nelvora
