/*
 * Formats the lines of the windowless front ends. print_line writes and flushes one line at a
 * time. print_host_report maps each kind of host report to exactly one line with a fixed prefix:
 * sessions and screen sharing go to out, the host's failures to err. Requesters without a name
 * read "a device".
 */
#include "main/output_lines.h"

#include <ostream>

#include "core/overloaded.h"
#include "core/text.h"

namespace nelvora {
namespace {

// The requester as the server named it.
std::string who(const std::optional<std::string>& from) { return from ? printable(*from) : "a device"; }

}  // namespace

void print_line(std::ostream& out, const std::string& line) {
    out << line << '\n';
    out.flush();
}

// Overloaded needs a handler for every HostReport alternative, so a new report kind must get its
// line here.
void print_host_report(const HostReport& report, std::ostream& out, std::ostream& err) {
    std::visit(Overloaded{
                   [&](const host_report::Joined& r) { print_line(out, "session: " + who(r.from) + " connected"); },
                   [&](const host_report::Left& r) { print_line(out, "session: " + who(r.from) + " disconnected"); },
                   [&](const host_report::SharingStarted& r) {
                       print_line(out, "screen: sharing started (" + r.encoder + " encoder)");
                   },
                   [&](const host_report::SharingStopped& r) { print_line(out, "screen: " + printable(r.message)); },
                   [&](const host_report::PeerFailed& r) { print_line(err, "host: " + printable(r.error)); },
                   [&](const host_report::AskingNeedsWindow&) {
                       print_line(err, "host: asking before each connection needs the window; refusing controllers");
                   },
               },
               report);
}

}  // namespace nelvora
