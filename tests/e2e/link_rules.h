#pragma once
// Packet filter rules on the namespace's traffic, made with nft and removed with the object.
// Both processes of a test live in one namespace, so every packet between them passes the
// output hook once: a rule there acts on both directions alike.

#include <string>

namespace nelvora::e2e {

class LinkRule {
public:
    // `rule` is an nft rule body for the output hook, such as random_udp_drop gives.
    explicit LinkRule(const std::string& rule);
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

}  // namespace nelvora::e2e
