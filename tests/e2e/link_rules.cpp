/*
 * Creates nft tables that filter the namespace's packets and deletes them when the object goes,
 * and builds rule bodies and port sets to put in them. Each LinkRule makes one table, adds one
 * filter chain on the chosen hook and then one rule. ok() is true only when all three nft calls
 * succeed.
 */
#include "e2e/link_rules.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace nelvora::e2e {

namespace {

// The shell discards nft's output, so success is known only from a zero exit status.
bool nft(const std::string& command) { return std::system(("nft " + command + " > /dev/null 2>&1").c_str()) == 0; }

// The socket inodes among `pid`'s open files.
std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        // A socket link reads like "socket:[12345]": cutting the 8-character prefix and the
        // closing bracket leaves "12345". Links that fail to read are skipped.
        if (!ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

}  // namespace

LinkRule::LinkRule(const std::string& rule, Hook hook) {
    static std::atomic<int> count{0};
    // The process id and the static counter give each rule its own table name, so rules that exist
    // at the same time don't clash.
    table_ = "nelvora_e2e_" + std::to_string(getpid()) + "_" + std::to_string(count++);
    // The && chain stops at the first failed step and leaves ok_ false. The destructor still tries
    // to delete the table.
    ok_ = nft("add table inet " + table_) &&
          nft("add chain inet " + table_ + " filter '{ type filter hook " +
              (hook == Hook::Output ? "output" : "input") + " priority 0; }'") &&
          nft("add rule inet " + table_ + " filter " + rule);
}

LinkRule::~LinkRule() { nft("delete table inet " + table_); }

std::string random_udp_drop(int percent) {
    // The quotes around < keep the shell from taking it as a redirect.
    return "meta l4proto udp numgen random mod 100 '<' " + std::to_string(percent) + " drop";
}

std::string udp_rate_cap(int kbytes) {
    return "meta l4proto udp limit rate over " + std::to_string(kbytes) + " kbytes/second drop";
}

std::string udp_ports_of(pid_t pid) {
    const std::set<std::string> inodes = socket_inodes(pid);
    std::set<unsigned> ports;
    for (const char* table : {"udp", "udp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.rfind(':');
            // The local address ends in a hex port, so "0100007F:1388" gives 5000. A row counts
            // only if its inode is one of the pid's sockets.
            if (colon != std::string::npos && inodes.contains(inode)) ports.insert(std::stoul(local.substr(colon + 1), nullptr, 16));
        }
    }
    std::string set;
    // The std::set keeps the ports sorted and unique, so 5002 and 5000 become "{ 5000, 5002 }".
    for (unsigned port : ports) set += (set.empty() ? "{ " : ", ") + std::to_string(port);
    return set.empty() ? set : set + " }";
}

}  // namespace nelvora::e2e
