#pragma once
// Where closing peers go down: one worker thread, so that no owner ever waits for a pipeline's
// state change. The worker closes a peer's open channels once their queued messages have left,
// and takes the pipeline down when they have closed (the far side reset them, so it has all
// that was sent) or the bound has passed: `grace` without progress (a byte leaving, a state
// changing), and never past `limit`.

#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <vector>

#include "core/gst_ptr.h"
#include "peer/peer.h"

namespace nelvora {

struct ClosingPeer {
    Peer peer;
    std::vector<GObjectPtr<GstWebRTCDataChannel>> channels;  // open or closing: the worker closes them
    bool far_side_closes = false;  // after a Bye: the worker waits for the far side's reset instead
    std::chrono::steady_clock::duration grace;                // without progress
    std::chrono::steady_clock::time_point limit;              // in all
};

// Takes the peer over and returns at once; the worker starts with the first one.
void hand_to_teardown(ClosingPeer closing);

// Wakes the worker to look at its peers' channels again; safe from any thread, at any time.
// Connected to their "on-close" and to their buffered amount's and state's changes.
void recheck_closing_peers();

// Waits until every peer handed over so far is down, at most `timeout`; true when none is left.
// A process calls it before it exits, so no pipeline is still going down under exit handlers.
bool wait_for_peer_teardowns(std::chrono::milliseconds timeout);

// The steps of a teardown, in the one order every pipeline goes down in: the TURN allocations
// released (bounded), SCTP traffic stopped, the bus handler removed, NULL, the pipeline released, then what hangs on it. Blocks until the
// pipeline is down: the worker's to call, or a program's own that has nothing else to serve.
void tear_down_now(Peer& peer);

}  // namespace nelvora
