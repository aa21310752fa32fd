#pragma once
// SHA-256 over data that arrives in pieces.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace nelvora {

class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void add(std::span<const char> piece);
    // The digest of everything added; the stream is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nelvora
