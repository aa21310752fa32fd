#pragma once
// Where closing peers go down: one worker thread, so that no owner ever waits for a pipeline's
// state change. A closing peer stays up until the channels it started closing have closed (the
// far side reset them, so it has everything sent before) or its bound has passed.

#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <vector>

#include "core/gst_ptr.h"
#include "peer/peer.h"

namespace nelvora {

struct ClosingPeer {
    Peer peer;
    std::vector<GObjectPtr<GstWebRTCDataChannel>> channels;  // closing; the teardown waits for them
    std::chrono::steady_clock::time_point deadline;           // the teardown waits no longer
};

// Takes the peer over and returns at once; the worker starts with the first one.
void hand_to_teardown(ClosingPeer closing);

// Wakes the worker to look at its peers' channels again; safe from any thread, at any time.
void recheck_closing_peers();

// Waits until every peer handed over so far is down, at most `timeout`; true when none is left.
// A process calls it before it exits, so no pipeline is still going down under exit handlers.
bool wait_for_peer_teardowns(std::chrono::milliseconds timeout);

// The steps of a teardown, in the one order every pipeline goes down in: SCTP traffic stopped,
// the bus handler removed, NULL, the pipeline released, then what hangs on it. Blocks until the
// pipeline is down: the worker's to call, or a program's own that has nothing else to serve.
void tear_down_now(Peer& peer);

}  // namespace nelvora
