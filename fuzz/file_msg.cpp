// Files-channel reader: whatever reads must write and read back to the same record.
#include <string>

#include "fuzz_check.h"
#include "protocol/file_msg.h"

using namespace nelvora::protocol;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    auto first = read_file_msg(fuzz_text(data, size));
    if (!first) return 0;
    std::string text;
    write_file_msg(*first, text);
    auto again = read_file_msg(text);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == *first);
    std::string text2;
    write_file_msg(*again, text2);
    FUZZ_CHECK(text2 == text);
    return 0;
}
