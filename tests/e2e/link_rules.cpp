#include "e2e/link_rules.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace nelvora::e2e {

namespace {

bool nft(const std::string& command) { return std::system(("nft " + command + " > /dev/null 2>&1").c_str()) == 0; }

}  // namespace

LinkRule::LinkRule(const std::string& rule) {
    static std::atomic<int> count{0};
    table_ = "nelvora_e2e_" + std::to_string(getpid()) + "_" + std::to_string(count++);
    ok_ = nft("add table inet " + table_) &&
          nft("add chain inet " + table_ + " out '{ type filter hook output priority 0; }'") &&
          nft("add rule inet " + table_ + " out " + rule);
}

LinkRule::~LinkRule() { nft("delete table inet " + table_); }

std::string random_udp_drop(int percent) {
    return "meta l4proto udp numgen random mod 100 '<' " + std::to_string(percent) + " drop";
}

std::string udp_rate_cap(int kbytes) {
    return "meta l4proto udp limit rate over " + std::to_string(kbytes) + " kbytes/second drop";
}

}  // namespace nelvora::e2e
