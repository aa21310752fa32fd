/*
 * Helpers over the engine record: sending front-end events, decoding the configured salt, and
 * checking a fingerprint named in a description against the live DTLS peer.
 */
#include "engine/engine_state.h"

#include "crypto/base64.h"

namespace nelvora {

void emit(Engine& engine, UiEvent event) {
    engine.ui_events.send(std::move(event));  // a front end that stopped listening loses it
    wake_ui(*engine.waker);
}

Bytes salt_bytes(const Config& config) { return base64_decode(config.salt).value_or(Bytes{}); }

std::optional<std::string> verified_fingerprint(Engine& engine, const Peer& peer,
                                                const std::optional<std::string>& named) {
    if (!named) return std::nullopt;
    auto actual = engine.dtls_fingerprint(peer);
    // A peer with no readable certificate fails the same way as a mismatch, so the caller gets no
    // fingerprint in either case.
    if (!actual || *actual != *named) return std::nullopt;
    return named;
}

}  // namespace nelvora
