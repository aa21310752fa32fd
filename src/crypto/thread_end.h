#pragma once

namespace nelvora {

// Frees what OpenSSL keeps for the calling thread. A detached thread calls it last, before it
// reports itself finished: otherwise its own exit and OpenSSL's exit handler may free that state
// at the same moment when the process ends right after it.
void release_thread_crypto();

}  // namespace nelvora
