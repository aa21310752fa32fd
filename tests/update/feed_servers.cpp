/*
 * Builds the local fixtures the update tests run against. make_test_authority shells out to the
 * openssl CLI for a CA and a server certificate for 127.0.0.1. HttpsFileServer launches a python3
 * script that serves a folder and learns its port from a file the script writes. An authority must
 * therefore exist before any HTTPS server that uses it. closed_port and sha256sum are small
 * helpers, and UpdateTestEnv sets up the environment variables and private runtime folder that
 * point the check at these servers.
 */
#include "update/feed_servers.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

// Passed to posix_spawn so the server inherits this process's environment.
extern char** environ;

namespace nelvora::testing {

namespace fs = std::filesystem;

namespace {

// Output is discarded. A failed command aborts the whole run, since every later step needs the
// files it makes.
void run(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0) {
        ADD_FAILURE() << "failed: " << command;
        std::abort();
    }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// File names start with `name`, so several authorities can share one folder.
TestAuthority make_test_authority(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path ca_key = folder / (name + "-ca.key");
    TestAuthority a{folder / (name + "-ca.pem"), folder / (name + "-server.pem"), folder / (name + "-server.key")};
    const fs::path csr = folder / (name + "-server.csr");
    const fs::path ext = folder / (name + "-server.ext");
    write_text(ext,
               "subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + quoted(ca_key));
    // A self-signed CA on a P-256 key, valid for 2 days and allowed only to sign certificates and
    // CRLs.
    run("openssl req -x509 -new -key " + quoted(ca_key) + " -subj '/CN=" + name + " test CA' -days 2 -out " +
        quoted(a.ca_cert) + " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + quoted(a.server_key));
    run("openssl req -new -key " + quoted(a.server_key) + " -subj /CN=127.0.0.1 -out " + quoted(csr));
    // The CA signs the request with the extensions file; the serial is fixed at 2.
    run("openssl x509 -req -in " + quoted(csr) + " -CA " + quoted(a.ca_cert) + " -CAkey " + quoted(ca_key) +
        " -set_serial 2 -days 2 -extfile " + quoted(ext) + " -out " + quoted(a.server_cert));
    return a;
}

HttpsFileServer::HttpsFileServer(const fs::path& folder, const TestAuthority* authority)
    : root_(folder / "root"), scheme_(authority ? "https" : "http") {
    fs::create_directories(root_);
    const fs::path port_file = folder / "port";
    // The script's folder comes from the NELVORA_UPDATE_TEST_DIR macro set at build time.
    const std::string script = std::string(NELVORA_UPDATE_TEST_DIR) + "/https_file_server.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, "--root", root_.string(), "--port-file",
                                     port_file.string()};
    if (authority) {
        args.insert(args.end(), {"--cert", authority->server_cert.string(), "--key", authority->server_key.string()});
    } else {
        args.push_back("--plain");
    }
    std::vector<char*> argv;
    // The argv pointers point into the strings in args, which stay alive until the spawn call has
    // returned.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // On failure pid_ stays -1, so the destructor does nothing and port_ stays 0.
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "python3 did not start";
        return;
    }
    // Waits up to 10 s, checking every 10 ms, for the script to write its port.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(port_file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // atoi gives 0 for text that is not a number, which the check below reports.
    port_ = std::atoi(read_text(port_file).c_str());
    if (port_ <= 0) ADD_FAILURE() << "the HTTPS test server did not come up";
}

HttpsFileServer::~HttpsFileServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string HttpsFileServer::url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsFileServer::put(const std::string& path, const std::string& bytes) const {
    // The leading "/" is dropped, so "/files/installer" is stored as root/files/installer.
    const fs::path file = root_ / path.substr(1);
    fs::create_directories(file.parent_path());
    write_text(file, bytes);
}

int closed_port() {
    // Binding to port 0 on loopback lets the kernel pick a free port. Reading that port back and
    // then closing the socket leaves it with nothing listening.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string sha256sum(const fs::path& file) {
    const std::string command = "sha256sum " + quoted(file);
    FILE* pipe = ::popen(command.c_str(), "r");
    // 65 zeroed bytes: the 64 hex characters that start sha256sum's output stay NUL-terminated.
    char text[65] = {};
    if (pipe == nullptr || std::fread(text, 1, 64, pipe) != 64) ADD_FAILURE() << "sha256sum failed";
    if (pipe != nullptr) ::pclose(pipe);
    return std::string(text);
}

// runtime_ is built from dir_, which is declared before it, so the folder path is ready when the
// body runs.
UpdateTestEnv::UpdateTestEnv(const fs::path& roots, int primary, int fallback) : runtime_(dir_.path() / "run") {
    fs::create_directories(runtime_);
    // owner_all is mode 0700, a folder private to this user.
    fs::permissions(runtime_, fs::perms::owner_all);
    env_.set("NELVORA_TEST_ROOTS", roots.string());
    env_.set("NELVORA_TEST_FEED_PORTS", std::to_string(primary) + "," + std::to_string(fallback));
    env_.set("XDG_RUNTIME_DIR", runtime_.string());
    // These are cleared so an opt-out, an earlier install or a proxy in the caller's environment
    // cannot change the result or route the loopback requests elsewhere.
    for (const char* name : {"NELVORA_NO_UPDATE", "NELVORA_UPDATED_TO", "http_proxy", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY"}) {
        env_.unset(name);
    }
}

}  // namespace nelvora::testing
