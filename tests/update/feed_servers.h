#pragma once
// Local HTTPS feed servers for the update tests: a CA made for this run with the openssl CLI,
// python3 servers on 127.0.0.1, and the environment that points the test build at them.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nelvora::testing {

// A CA with one server certificate for 127.0.0.1, made under `folder`.
struct TestAuthority {
    std::filesystem::path ca_cert;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};
TestAuthority make_test_authority(const std::filesystem::path& folder, const std::string& name);

// One HTTPS server serving `root()` on 127.0.0.1 (plain HTTP without an authority); stopped
// with the object.
class HttpsFileServer {
public:
    HttpsFileServer(const std::filesystem::path& folder, const TestAuthority* authority);
    HttpsFileServer(const std::filesystem::path& folder, const TestAuthority& authority)
        : HttpsFileServer(folder, &authority) {}
    ~HttpsFileServer();
    HttpsFileServer(const HttpsFileServer&) = delete;
    HttpsFileServer& operator=(const HttpsFileServer&) = delete;

    int port() const { return port_; }
    const std::filesystem::path& root() const { return root_; }
    std::string url(const std::string& path) const;  // path with its leading "/"
    // Writes a file to serve at `path`; `.redirect` files become 302 answers.
    void put(const std::string& path, const std::string& bytes) const;

private:
    std::filesystem::path root_;
    std::string scheme_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening on it.
int closed_port();

// SHA-256 of a file as lower-case hex, worked out by the system's sha256sum.
std::string sha256sum(const std::filesystem::path& file);

// The environment of one update test: the feed ports, the test CA as the only root, a private
// runtime folder, and none of the variables that would change the outcome.
class UpdateTestEnv {
public:
    UpdateTestEnv(const std::filesystem::path& roots, int primary, int fallback);
    const std::filesystem::path& runtime() const { return runtime_; }
    ScopedEnv& env() { return env_; }

private:
    ScopedEnv env_;
    TempDir dir_;
    std::filesystem::path runtime_;
};

}  // namespace nelvora::testing
