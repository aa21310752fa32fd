// Settings reader: a text that reads must render and read back to the same record, and the
// rendering of that record must be stable.
#include <string>

#include "config/config_reader.h"
#include "config/config_writer.h"
#include "fuzz_check.h"

using namespace nelvora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    auto first = read_config_text(fuzz_text(data, size));
    if (!first) return 0;
    std::string text = render_config(first->config);
    auto again = read_config_text(text);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(!again->drew_identity);  // the rendering carries the identity
    FUZZ_CHECK(again->config == first->config);
    FUZZ_CHECK(render_config(again->config) == text);
    auto plain = read_config(text);
    FUZZ_CHECK(plain.ok() && *plain == first->config);
    return 0;
}
