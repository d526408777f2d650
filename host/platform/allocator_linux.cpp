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
    // glibc raises its trim and mmap thresholds after the first large block is
    // freed (up to 32 and 64 MB), and from then on keeps what the web engine
    // frees; fixed thresholds give it back. Each thread that allocates would
    // otherwise get its own pool (the engine runs some twenty threads).
    constexpr int threshold = 128 * 1024;
    constexpr int arenas = 2;
    mallopt(M_ARENA_MAX, arenas);
    mallopt(M_MMAP_THRESHOLD, threshold);
    mallopt(M_TRIM_THRESHOLD, threshold);
    // The engine's processes are started from this one and read the same
    // settings from their environment.
    setenv("GLIBC_TUNABLES",
           "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072:"
           "glibc.malloc.trim_threshold=131072",
           1);
#endif
}

}  // namespace kelvora::platform
