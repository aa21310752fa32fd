#pragma once
// Ending the process at once.

namespace nelvora::os {

// Flushes standard output (C and C++ streams), then ends the process with `code` without
// running destructors or exit handlers: other threads may still be using what those would free.
[[noreturn]] void end_process_now(int code);

}  // namespace nelvora::os
