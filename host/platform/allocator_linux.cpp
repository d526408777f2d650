// The C library allocator's settings for the program and the engine's processes.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern char** environ;

namespace kelvora::platform {

namespace {

// Any of these means the user has tuned the allocator; the program leaves it be.
bool user_tuned_allocator() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "GLIBC_TUNABLES=", 15) == 0 ||
            std::strncmp(*entry, "MALLOC_", 7) == 0)
            return true;
    }
    return false;
}

}  // namespace

void tune_allocator() {
#if defined(__GLIBC__)
    if (user_tuned_allocator()) return;
    // Each thread that allocates would otherwise get a pool of its own (the
    // engine runs some twenty threads), and each pool keeps what was freed in
    // it. Fixed trim and mmap thresholds would give more back, but they make
    // every widget resize fault its buffers in afresh: tens of times slower.
    constexpr int arenas = 2;
    mallopt(M_ARENA_MAX, arenas);
    // The engine's processes are started from this one and read the same
    // setting from their environment.
    setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2", 1);
#endif
}

}  // namespace kelvora::platform
