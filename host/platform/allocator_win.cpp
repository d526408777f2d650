// The Windows heap returns freed memory on its own; nothing to set.
#include "platform/platform.h"

namespace kelvora::platform {

void tune_allocator() {}

}  // namespace kelvora::platform
