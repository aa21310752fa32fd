#pragma once
// A throw-away self-signed certificate for the TLS tests.

#include <string>

namespace nelvora::test {

struct TestCert {
    std::string cert_pem;
    std::string key_pem;
};

// `alt_names` in OpenSSL's subjectAltName form, e.g. "DNS:localhost,IP:127.0.0.1".
TestCert make_self_signed(const std::string& alt_names);

}  // namespace nelvora::test
