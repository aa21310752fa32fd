#pragma once
// Broken invariants are not handled: the thread that meets one stops the process with a message.

namespace nelvora {

// Writes `what` and a line end on standard error, then aborts.
[[noreturn]] void broken_invariant(const char* what);

}  // namespace nelvora
