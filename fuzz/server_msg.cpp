// Signalling-server reader. No writer exists, so: the same text must read to the same record
// (or the same error), and a relayed SignalData must survive its own writer and reader.
#include <string>
#include <variant>

#include "fuzz_check.h"
#include "protocol/json.h"
#include "protocol/server_msg.h"

using namespace nelvora;
using namespace nelvora::protocol;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input = fuzz_text(data, size);
    auto first = read_server_msg(input);
    auto second = read_server_msg(input);
    FUZZ_CHECK(first.ok() == second.ok());
    if (!first) {
        FUZZ_CHECK(first.error().display() == second.error().display());
        return 0;
    }
    FUZZ_CHECK(*first == *second);
    if (const auto* signal = std::get_if<ServerMsg::Signal>(&*first)) {
        std::string text;
        write_signal_data(text, signal->data);
        auto parsed = json::parse(text);
        FUZZ_CHECK(parsed.ok());
        auto back = read_signal_data(*parsed);
        FUZZ_CHECK(back.ok());
        FUZZ_CHECK(*back == signal->data);
    }
    return 0;
}
