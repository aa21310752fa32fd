/*
 * Turns the server's command-line arguments into a ServerOptions by starting from the struct's
 * defaults and overwriting one field for each option it recognises. parse_server_options walks the
 * arguments from left to right. The --stall and --help flags take no value and only set booleans;
 * every other known option consumes the next argument. Numeric values are checked by number, and
 * the ICE list is checked and re-emitted compactly by ice_array. The first problem found ends
 * parsing with an Error that names the option, and a repeated option simply overwrites the earlier
 * value.
 */
#include "support/signal_server_options.h"

#include <charconv>

#include "protocol/json.h"
#include "support/signal_server_messages.h"

namespace nelvora::testsupport {

const char* const server_usage =
    "usage: nelvora-signal-server [--listen ADDR] [--port N] [--port-file PATH] [--ping-secs N]\n"
    "                             [--ice JSON-ARRAY] [--ids-file PATH] [--stall]\n"
    "  --listen ADDR     address to listen on (default 127.0.0.1)\n"
    "  --port N          port (default 8765; 0 picks a free one)\n"
    "  --port-file PATH  write the bound port there once listening\n"
    "  --ping-secs N     WebSocket ping to every client every N seconds (default 20)\n"
    "  --ice JSON-ARRAY  iceServers handed out (default [])\n"
    "  --ids-file PATH   keep the key-to-ID map there across restarts\n"
    "  --stall           accept connections and never answer the WebSocket upgrade\n";

namespace {

// The whole text must be decimal digits inside [min, max]. For an unsigned target, from_chars
// refuses a sign, so "-1" fails on ec; "8x" parses 8 but stops at 'x', so the end check fails;
// "65536" parses cleanly but is above the port maximum of 65535.
Result<std::uint64_t> number(const std::string& option, const std::string& text, std::uint64_t min, std::uint64_t max) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max) {
        return Error(option + " wants a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not \"" + text + "\"");
    }
    return v;
}

// Any JSON array whose items are all objects is accepted, the empty array included. It is written
// back compactly so ice_servers can be embedded as it stands; for example [ {"urls": ["stun:a"]} ]
// becomes [{"urls":["stun:a"]}].
Result<std::string> ice_array(const std::string& text) {
    auto v = json::parse(text);
    // Parse errors keep the parser's message, with "--ice" added as context.
    if (!v) return v.error().context("--ice");
    if (v->kind != json::Value::Kind::Array) return Error("--ice wants a JSON array");
    for (const auto& item : v->items) {
        if (item.kind != json::Value::Kind::Object) return Error("--ice wants an array of objects");
    }
    std::string out;
    write_value(out, *v);
    return out;
}

}  // namespace

Result<ServerOptions> parse_server_options(const std::vector<std::string>& args) {
    ServerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--stall") {
            o.stall = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        // Unknown options are rejected before any value is read, so a mistyped option is reported
        // as itself rather than silently swallowing the next argument.
        if (a != "--listen" && a != "--port" && a != "--port-file" && a != "--ping-secs" && a != "--ice" &&
            a != "--ids-file") {
            return Error("unknown option \"" + a + "\"");
        }
        // A value option given as the last argument has nothing to read.
        if (i + 1 == args.size()) return Error(a + " wants a value");
        // Advancing i here keeps the value from being read as an option on the next pass, so a
        // value such as "--stall" is taken literally.
        const std::string& v = args[++i];
        if (a == "--listen") {
            o.listen = v;
        } else if (a == "--port") {
            // Port 0 is allowed and means any free port.
            auto n = number(a, v, 0, 65535);
            if (!n) return n.error();
            o.port = static_cast<std::uint16_t>(*n);
        } else if (a == "--port-file") {
            o.port_file = v;
        } else if (a == "--ping-secs") {
            // The lower bound of 1 rules out a zero ping interval.
            auto n = number(a, v, 1, 3600);
            if (!n) return n.error();
            o.ping_secs = static_cast<unsigned>(*n);
        } else if (a == "--ice") {
            auto ice = ice_array(v);
            if (!ice) return ice.error();
            o.ice_servers = std::move(*ice);
        } else {
            // Only --ids-file can reach this branch, because the name check above admits just six
            // value options.
            o.ids_file = v;
        }
    }
    return o;
}

}  // namespace nelvora::testsupport
