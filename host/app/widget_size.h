// The widget's size choices and limits, in logical pixels: the one definition
// for the window, the menu, the settings record and placement. The pages keep
// copies (web/main.js, web/settings.js); tests/host/page_sizes_test.cpp holds
// them to these.
#pragma once

#include <array>
#include <cstdint>

namespace kelvora {

struct SizePreset {
    const char* name;   // as stored in `widgetSizePreset`
    const char* title;  // as shown in the menu
    uint32_t width;
    uint32_t height;
};

inline constexpr SizePreset compact_preset{"compact", "Compact", 216, 56};
inline constexpr SizePreset standard_preset{"standard", "Standard", 254, 70};
inline constexpr SizePreset expanded_preset{"expanded", "Expanded", 300, 86};
inline constexpr std::array<SizePreset, 3> size_presets{compact_preset, standard_preset,
                                                        expanded_preset};

inline constexpr uint32_t min_widget_width = 200;
inline constexpr uint32_t max_widget_width = 450;
inline constexpr uint32_t min_widget_height = 54;
inline constexpr uint32_t max_widget_height = 140;

}  // namespace kelvora
