#pragma once
// What the end-to-end tests start: the local signalling server, and nelvora processes each
// with private settings, inbox and caches.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace nelvora::e2e {

struct Server {
    std::unique_ptr<Process> process;
    int port = 0;  // 0 when the server did not report one
};

// Starts the server on `port` (0: any free one) with its IDs file in `dir`.
Server start_server(const TempDir& dir, std::vector<std::string> extra = {}, int port = 0);

std::string ws_url(int port);

// The environment of a nelvora process whose files all lie below `root`.
std::map<std::string, std::string> private_env(const std::string& root);

// A local signalling server and a headless test-source host registered with it.
struct OnlineHost {
    Server server;
    std::string url;
    std::unique_ptr<Process> host;
    std::string id, password;  // empty when the host did not come online
};

// Starts both; the host's files lie below `root`, `extra_env` is added to its environment and
// `server_extra` to the server's command line.
OnlineHost start_online_host(const TempDir& dir, const std::string& root,
                             std::map<std::string, std::string> extra_env = {},
                             std::vector<std::string> server_extra = {});

// A controller of `host` with its files below `root` and `extra` after its connection options:
// the stream probe, which keeps its session open for a window of time, or the test client.
std::unique_ptr<Process> start_probe(const OnlineHost& host, const std::string& root,
                                     std::vector<std::string> extra);
std::unique_ptr<Process> start_client(const OnlineHost& host, const std::string& root,
                                      std::vector<std::string> extra);

}  // namespace nelvora::e2e
