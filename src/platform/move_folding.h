#pragma once
// Folding a run of queued pointer moves into its newest one: where the pointer ends up is all a
// move changes, so a burst of moves costs one injection instead of thousands.

#include <vector>

#include "platform/input_item.h"

namespace nelvora::platform {

// Appends `item` to `batch`, or, when both it and the last item are pointer moves, puts it in
// the last one's place. Buttons, keys, wheel, text and releases are always kept in order and end
// a run: a click lands where the moves before it put the pointer.
void add_folding_moves(std::vector<InputItem>& batch, InputItem item);

}  // namespace nelvora::platform
