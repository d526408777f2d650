// Windows has one window system; nothing to choose.
#include "platform/platform.h"

namespace kelvora::platform {

void choose_window_system() {}

}  // namespace kelvora::platform
