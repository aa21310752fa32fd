/*
 * Builds a batch of queued input items in which a run of consecutive pointer moves is replaced by
 * its last move, so only the final position gets injected.
 */
#include "platform/move_folding.h"

#include <utility>

namespace nelvora::platform {

namespace {

bool is_move(const InputItem& item) {
    const auto* from = std::get_if<InputFrom>(&item);
    return from && std::holds_alternative<protocol::PeerMsg::Mm>(from->msg);
}

}  // namespace

void add_folding_moves(std::vector<InputItem>& batch, InputItem item) {
    if (!batch.empty() && is_move(batch.back()) && is_move(item)) {
        batch.back() = std::move(item);
    } else {
        batch.push_back(std::move(item));
    }
}

}  // namespace nelvora::platform
