#pragma once
// The viewer's branch behind a decoded video pad: converter ! appsink, whose every sample (I420
// converted to RGBA here, RGBA as it comes) becomes the newest frame in ViewerShared.

#include <gst/gst.h>

#include "core/result.h"
#include "peer/event_gate.h"
#include "shared/peer_event.h"
#include "shared/viewer_shared.h"

namespace nelvora {

// hardware: a VA decoder produced the pad, so the VA post-processor converts when installed.
// On an error nothing of the branch stays in the pipeline. Frames pass `gate` when there is one.
Status build_display_branch(GstElement* pipeline, GstPad* decoded, bool hardware, ViewerSharedRef viewer,
                            WakeCallback wake, EventGateRef gate = nullptr);

}  // namespace nelvora
