#pragma once
// Output lines of the windowless front ends, the headless host and the test client.

#include <iosfwd>
#include <string>

#include "engine/ui_event.h"

namespace nelvora {

// Writes the line and a line feed, then flushes: tests and scripts read these lines through a
// pipe, where output is otherwise held back.
void print_line(std::ostream& out, const std::string& line);

// The line for one report of the host side: sessions and screen sharing on `out`, the host's
// failures on `err`. Texts from outside go through `printable`.
void print_host_report(const HostReport& report, std::ostream& out, std::ostream& err);

}  // namespace nelvora
