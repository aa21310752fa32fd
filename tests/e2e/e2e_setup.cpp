/*
 * Launches the processes of the end-to-end tests: a signalling server whose bound port is learned
 * from a file it writes, and nelvora hosts, probes and clients whose settings, inbox and caches
 * all lie below a given root. start_online_host chains these steps. It starts the server, builds
 * the ws URL from the reported port, starts a headless host with the private environment and reads
 * the host's ID and password from its ready line. start_probe and start_client then connect to
 * that OnlineHost with those credentials. A port of 0 or an empty ID marks a step that did not
 * come up, and the caller checks for it.
 */
#include "e2e/e2e_setup.h"

#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

namespace nelvora::e2e {

namespace {

// Polls the port file every 20 ms until it holds a positive integer or the timeout passes. The
// file may not exist yet, or may be half written while the server starts, so a failed read is
// retried. Returns 0 on timeout.
int read_port(const std::string& file, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        int port = 0;
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

}  // namespace

Server start_server(const TempDir& dir, std::vector<std::string> extra, int port) {
    // The random suffix keeps the port files of several servers in one directory apart, as when a
    // test starts the server again on the same directory.
    std::string port_file = dir.path() + "/port-" + std::to_string(std::rand());
    // The IDs file has a fixed path in dir, so a server started again on the same dir reads the
    // same file and a host keeps its ID.
    std::vector<std::string> argv = {signal_server_bin(), "--port",     std::to_string(port), "--port-file",
                                     port_file,           "--ids-file", dir.path() + "/ids.json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Server server;
    server.process = std::make_unique<Process>(argv);
    // The port stays 0 if nothing is reported within 10 s, but the process is still returned so
    // its stderr can be shown.
    server.port = read_port(port_file, std::chrono::seconds(10));
    return server;
}

std::string ws_url(int port) { return "ws://127.0.0.1:" + std::to_string(port); }

std::map<std::string, std::string> private_env(const std::string& root) {
    return {{"NELVORA_CONFIG_DIR", root + "/config"},
            {"NELVORA_INBOX", root + "/inbox"},
            {"XDG_CONFIG_HOME", root + "/xdg-config"},
            {"XDG_CACHE_HOME", root + "/xdg-cache"},
            {"TMPDIR", root},
            {"NELVORA_NO_UPDATE", "1"},
            // One plug-in registry for every test process: a fresh cache would rescan all plug-ins.
            {"GST_REGISTRY_1_0", NELVORA_TEST_GST_REGISTRY}};
}

OnlineHost start_online_host(const TempDir& dir, const std::string& root,
                             std::map<std::string, std::string> extra_env,
                             std::vector<std::string> server_extra) {
    OnlineHost online;
    online.server = start_server(dir, std::move(server_extra));
    // With no port the host is not started: host stays null and id stays empty.
    if (online.server.port == 0) return online;
    online.url = ws_url(online.server.port);
    auto env = private_env(root);
    // An entry of extra_env replaces the private default that has the same key.
    for (auto& [key, value] : extra_env) env[key] = value;
    online.host = std::make_unique<Process>(
        std::vector<std::string>{nelvora_bin(), "--headless", "--test-source", "--server", online.url}, env);
    // The two groups are the numeric ID and the password. If no ready line comes within 20 s, both
    // stay empty.
    if (auto ready = online.host->wait_line(R"(^ready: id=(\d+) password=(\S+)$)", std::chrono::seconds(20))) {
        online.id = (*ready)[1];
        online.password = (*ready)[2];
    }
    return online;
}

std::unique_ptr<Process> start_probe(const OnlineHost& host, const std::string& root,
                                     std::vector<std::string> extra) {
    std::vector<std::string> argv = {stream_probe_bin(), "--connect", host.id, "--password", host.password,
                                     "--server", host.url, "--warmup", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(argv, private_env(root));
}

std::unique_ptr<Process> start_client(const OnlineHost& host, const std::string& root,
                                      std::vector<std::string> extra) {
    std::vector<std::string> argv = {nelvora_bin(), "--test-connect", host.id, "--password", host.password,
                                     "--server", host.url};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(argv, private_env(root));
}

}  // namespace nelvora::e2e
