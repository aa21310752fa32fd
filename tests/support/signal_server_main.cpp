// nelvora-signal-server: the local signalling server for tests and development runs.

#include <cstdio>
#include <string>
#include <vector>

#include "os/random_source.h"
#include "support/signal_server_ids.h"
#include "support/signal_server_net.h"
#include "support/signal_server_options.h"
#include "support/signal_server_registry.h"

using namespace nelvora;
using namespace nelvora::testsupport;

// Exits with 2 and the usage on bad arguments, 0 after printing help and 1 when the ID file does
// not load. Stall mode returns before the ID file is read, so a broken file does not stop it;
// otherwise the registry gets the loaded IDs, the configured ICE servers and the system random
// source.
int main(int argc, char** argv) {
    auto options = parse_server_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "nelvora-signal-server: %s\n%s", options.error().display().c_str(), server_usage);
        return 2;
    }
    if (options->help) {
        std::fputs(server_usage, stdout);
        return 0;
    }
    if (options->stall) return run_stall_server(*options);

    auto ids = DeviceIds::load(options->ids_file);
    if (!ids) {
        std::fprintf(stderr, "nelvora-signal-server: %s\n", ids.error().display().c_str());
        return 1;
    }
    SignalRegistry registry(std::move(*ids), options->ice_servers, os::fill_random);
    return run_signal_server(*options, registry);
}
