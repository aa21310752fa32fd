#pragma once
// Our own connections to the X display: neither a lost server nor a refused request ends the
// process, as Xlib's default handlers would.

#include <string>

#include "core/result.h"

struct _XDisplay;

namespace nelvora::x11 {

// The display DISPLAY names. From then on a lost connection sets `*lost` (which must outlive
// the connection) and protocol errors on it are kept for take_protocol_error.
Result<_XDisplay*> open_display(bool* lost);

// Closes a connection made by open_display.
void close_display(_XDisplay* display);

// The code of the first protocol error on `display` since the last call, 0 when there was none.
int take_protocol_error(_XDisplay* display);

// The display's name, for messages.
std::string display_name();

}  // namespace nelvora::x11
