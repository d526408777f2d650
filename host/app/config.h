// Fixed configuration of the program: product data and the three window
// definitions. Nothing here is read from the user; it is compiled in.
#pragma once

#include <string>
#include <vector>

#include "core/shell.h"

#ifndef KELVORA_APP_ID
#define KELVORA_APP_ID "io.github.kelvora.Kelvora"
#endif
#ifndef KELVORA_VERSION
#error "KELVORA_VERSION comes from the build (the project's version)"
#endif
#ifndef KELVORA_PORTFOLIO_URL
#define KELVORA_PORTFOLIO_URL "https://kelvora.github.io/"
#endif

namespace kelvora::config {

inline constexpr const char* product_name = "Kelvora";
// The login item's menu text names what starts it where the program runs.
#ifdef _WIN32
inline constexpr const char* autostart_title = "Start with Windows";
#else
inline constexpr const char* autostart_title = "Start at Login";
#endif
// The project's version, given by the build.
inline constexpr const char* version = KELVORA_VERSION;
// Reverse-domain identifier; names the application data folder.
inline constexpr const char* app_identifier = KELVORA_APP_ID;
inline constexpr const char* portfolio_url = KELVORA_PORTFOLIO_URL;

inline constexpr const char* main_label = "main";
inline constexpr const char* calendar_label = "calendar";
inline constexpr const char* settings_label = "settings";

// "main", "calendar", "settings", in creation order.
const std::vector<WindowDefinition>& window_definitions();
const WindowDefinition& window_definition(const std::string& label);

}  // namespace kelvora::config
