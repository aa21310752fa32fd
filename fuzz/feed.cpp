// Update-feed reader. No writer exists: the same body must read to the same record or the same
// error text, and a body that reads must still read with whitespace around it.
#include <string>

#include "fuzz_check.h"
#include "protocol/feed.h"

using namespace nelvora::protocol;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input = fuzz_text(data, size);
    auto first = read_feed(input);
    auto second = read_feed(input);
    FUZZ_CHECK(first.ok() == second.ok());
    if (!first) {
        FUZZ_CHECK(first.error().display() == second.error().display());
        return 0;
    }
    FUZZ_CHECK(*first == *second);
    auto padded = read_feed("\n " + std::string(input) + "\t\r\n");
    FUZZ_CHECK(padded.ok());
    FUZZ_CHECK(*padded == *first);
    return 0;
}
