#include "app/look.h"

#include <array>
#include <cmath>

#include "app/config.h"
#include "core/utf8.h"

namespace kelvora {
namespace {

constexpr std::array<double, 4> text_scale_steps = {1.0, 1.15, 1.3, 1.5};
constexpr std::size_t max_tooltip_lines = 4;
constexpr std::size_t max_tooltip_line_bytes = 512;

// The value of one digit, Latin or Devanagari (U+0966..U+096F, E0 A5 A6..AF
// in UTF-8), and how many bytes it took; -1 for anything else.
int digit_at(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(at) >= '0' && byte(at) <= '9') {
        length = 1;
        return byte(at) - '0';
    }
    if (at + 2 < text.size() && byte(at) == 0xE0 && byte(at + 1) == 0xA5 && byte(at + 2) >= 0xA6 &&
        byte(at + 2) <= 0xAF) {
        length = 3;
        return byte(at + 2) - 0xA6;
    }
    return -1;
}

}  // namespace

double text_scale_step(double wanted) {
    double best = text_scale_steps.front();
    for (double step : text_scale_steps)
        if (std::abs(step - wanted) < std::abs(best - wanted)) best = step;
    return best;
}

void apply_text_scale(AppContext& context, const AppSettings& settings) {
    const double factor = text_scale_step(settings.textScale);
    for (const char* label : {config::calendar_label, config::settings_label})
        if (Window* window = context.shell.find_window(label)) (void)window->set_text_scale(factor);
}

std::optional<std::string> tray_day_problem(const std::string& day) {
    int value = 0;
    int digits = 0;
    for (std::size_t at = 0; at < day.size();) {
        std::size_t length = 0;
        const int digit = digit_at(day, at, length);
        if (digit < 0) return "expected a day of the month in digits";
        value = value * 10 + digit;
        ++digits;
        at += length;
    }
    if (digits < 1 || digits > 2 || value < 1 || value > 32 || (digits == 2 && value < 10))
        return "expected a day of the month from 1 to 32";
    return std::nullopt;
}

std::optional<std::string> tray_tooltip_problem(const std::string& tooltip) {
    if (!is_utf8(tooltip)) return "the tooltip is not UTF-8 text";
    std::size_t lines = 1;
    std::size_t line_bytes = 0;
    for (char c : tooltip) {
        if (c == '\n') {
            ++lines;
            line_bytes = 0;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the tooltip holds a control character";
        if (++line_bytes > max_tooltip_line_bytes) return "a tooltip line is longer than 512 bytes";
    }
    if (lines > max_tooltip_lines) return "the tooltip has more than four lines";
    return std::nullopt;
}

Status set_tray_status(AppContext& context, Window* sender, const std::optional<std::string>& day,
                       const std::string& tooltip) {
    if (sender == nullptr || sender->label() != config::main_label)
        return fail("only the widget tells the tray today's date");
    if (day) {
        if (auto problem = tray_day_problem(*day)) return fail(*problem);
    }
    if (auto problem = tray_tooltip_problem(tooltip)) return fail(*problem);
    return context.shell.set_tray_status(day, tooltip);
}

nlohmann::ordered_json desktop_look(AppContext& context) {
    return nlohmann::ordered_json{{"colorScheme", context.shell.desktop_color_scheme()}};
}

void desktop_look_changed(AppContext& context) {
    (void)context.shell.broadcast("desktop-look-changed", desktop_look(context));
}

}  // namespace kelvora
