// Fingerprint of a session description: the first qualifying line wins, its value is already
// in the form the reader gives (upper case, trimmed), and later lines never change it.
#include <string>

#include "crypto/fingerprint.h"
#include "fuzz_check.h"

using namespace nelvora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string input(fuzz_text(data, size));
    auto found = sdp_fingerprint(input);
    auto appended = sdp_fingerprint(input + "\r\na=fingerprint:sha-256 AB:CD\r\n");
    FUZZ_CHECK(appended.has_value());
    if (!found) {
        FUZZ_CHECK(*appended == "AB:CD");
        return 0;
    }
    FUZZ_CHECK(*appended == *found);
    for (char c : *found) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    FUZZ_CHECK(found->find('\n') == std::string::npos);
    auto reread = sdp_fingerprint("v=0\r\na=fingerprint:SHA-256 " + *found + "\r\n");
    FUZZ_CHECK(reread.has_value() && *reread == *found);
    return 0;
}
