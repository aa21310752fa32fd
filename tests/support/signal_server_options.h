#pragma once
// The server's command line.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace nelvora::testsupport {

struct ServerOptions {
    std::string listen = "127.0.0.1";
    std::uint16_t port = 8765;  // 0: any free port
    std::string port_file;      // the bound port is written here once listening
    unsigned ping_secs = 20;
    std::string ice_servers = "[]";  // compact JSON array
    std::string ids_file;
    bool stall = false;  // accept TCP and never answer the upgrade
    bool help = false;
};

extern const char* const server_usage;

// The arguments after the program name.
Result<ServerOptions> parse_server_options(const std::vector<std::string>& args);

}  // namespace nelvora::testsupport
