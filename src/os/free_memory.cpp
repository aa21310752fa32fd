/*
 * Thin wrappers over glibc's mallopt and malloc_trim; whatever either returns is ignored.
 */
#include "os/free_memory.h"

#include <malloc.h>

namespace nelvora::os {

namespace {

constexpr int MAX_ARENAS = 2;

}  // namespace

void limit_allocator_arenas() { (void)mallopt(M_ARENA_MAX, MAX_ARENAS); }

void return_free_memory() { (void)malloc_trim(0); }

}  // namespace nelvora::os
