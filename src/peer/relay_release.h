#pragma once
// Ending a closing peer's TURN allocations on their servers. Left alone, a server keeps each one
// until its lifetime runs out, minutes after the session; the ICE agent's own close deletes them
// (a refresh with lifetime 0 each) and says when every server has answered.

#include <gst/gst.h>

#include <chrono>
#include <vector>

namespace nelvora {

// Asks the ICE agent of each webrtcbin to delete its allocations, then waits for their servers'
// answers, at most `bound` in all: a server that does not answer holds up no close. Blocks, so
// it is the teardown worker's to call, before the pipelines go down (their agents still run).
void release_relays(const std::vector<GstElement*>& webrtcbins, std::chrono::milliseconds bound);

}  // namespace nelvora
