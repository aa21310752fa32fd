#pragma once
// The running capture's bus: failures after the start reach the owner through one callback.

#include <gst/gst.h>

#include <functional>
#include <string>

namespace nelvora {

// Called with the reason, on whichever thread posted the message.
using CaptureFailedCallback = std::function<void(std::string)>;

// Synchronous bus handler; `user_data` is a CaptureFailedCallback. Drops every message.
GstBusSyncReply on_capture_bus_message(GstBus* bus, GstMessage* message, gpointer user_data);

// Installs the handler and passes it what is already queued; the bus owns the callback
// until the handler is removed.
void install_capture_bus_handler(GstBus* bus, CaptureFailedCallback on_failed);

// Removes the handler, which releases the callback.
void remove_capture_bus_handler(GstBus* bus);

}  // namespace nelvora
