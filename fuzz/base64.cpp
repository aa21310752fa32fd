// Strict Base64: a text that decodes is the canonical encoding of its bytes, and any bytes
// encode to a text that decodes back to them.
#include <string>

#include "crypto/base64.h"
#include "fuzz_check.h"

using namespace nelvora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input = fuzz_text(data, size);
    if (auto bytes = base64_decode(input)) {
        FUZZ_CHECK(base64_encode(*bytes) == input);
    }
    std::string encoded = base64_encode(std::span<const std::uint8_t>(data, size));
    FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    auto back = base64_decode(encoded);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == Bytes(data, data + size));
    return 0;
}
