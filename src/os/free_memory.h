#pragma once
// Keeping the heap of a long-running host from growing with every session.

namespace nelvora::os {

// Lets the allocator keep at most two arenas. Otherwise every new thread gets an arena of its
// own, and each session's GStreamer threads leave theirs behind, fragmented, so the memory of
// an idle host climbed with every session. Call before any thread starts.
void limit_allocator_arenas();

// Returns the allocator's free pages to the system, so that an idle host gives back what its
// sessions used. Takes a few milliseconds.
void return_free_memory();

}  // namespace nelvora::os
