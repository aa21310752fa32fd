#pragma once
// Packet filter rules on the namespace's traffic, made with nft and removed with the object.
// Both processes of a test live in one namespace, so every packet between them passes each hook
// once: a rule acts on both directions alike.

#include <sys/types.h>

#include <string>

namespace nelvora::e2e {

// Where a rule acts: on the way in, where the sender sees a dropped packet leave as over a real
// link that loses it, or on the way out, where the drop fails the sender's send (EPERM), which
// ICE takes as a dead candidate pair at once rather than a lost check to repeat.
enum class Hook { Input, Output };

class LinkRule {
public:
    // `rule` is an nft rule body, such as random_udp_drop gives.
    explicit LinkRule(const std::string& rule, Hook hook = Hook::Input);
    ~LinkRule();
    LinkRule(const LinkRule&) = delete;
    LinkRule& operator=(const LinkRule&) = delete;
    bool ok() const { return ok_; }

private:
    std::string table_;
    bool ok_ = false;
};

// Drops `percent` of the UDP packets at random: the peers' traffic, not the signalling link.
std::string random_udp_drop(int percent);
// Drops the UDP packets beyond `kbytes` kilobytes a second, both ways together.
std::string udp_rate_cap(int kbytes);
// The UDP ports `pid`'s sockets are bound to, as an nft set ("{ 5000, 5002 }"); empty when it has none.
std::string udp_ports_of(pid_t pid);

}  // namespace nelvora::e2e
