#include "app/calendar_export.h"

#include <filesystem>

#include "platform/atomic_file.h"

namespace kelvora {

std::optional<std::string> calendar_export_name_problem(const std::string& name) {
    if (name.empty()) return "expected a file name, got an empty text";
    if (name.size() > calendar_export_max_name_bytes)
        return "the file name is longer than " + std::to_string(calendar_export_max_name_bytes) +
               " bytes";
    for (unsigned char c : name) {
        // A name, never a path: no folder separators, no control characters.
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return "the file name holds a folder separator or a control character";
    }
    if (name.front() == '.') return "the file name starts with a dot";
    constexpr std::string_view suffix = ".ics";
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "the file name does not end in .ics";
    return std::nullopt;
}

std::optional<std::string> calendar_export_text_problem(const std::string& text) {
    if (text.size() > calendar_export_max_bytes)
        return "the text is larger than " + std::to_string(calendar_export_max_bytes) + " bytes";
    constexpr std::string_view begin = "BEGIN:VCALENDAR\r\n";
    constexpr std::string_view end = "END:VCALENDAR\r\n";
    if (text.size() < begin.size() + end.size() || text.compare(0, begin.size(), begin) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return "expected an iCalendar text (BEGIN:VCALENDAR ... END:VCALENDAR)";
    if (text.find('\0') != std::string::npos) return "the text holds a NUL byte";
    return std::nullopt;
}

Result<bool> save_calendar_file(AppContext& context, Window* sender, const std::string& name,
                                const std::string& text) {
    auto chosen = context.shell.ask_save_path(sender, name);
    if (!chosen) return fail(chosen.error());
    if (!chosen.value()) return false;
    const std::filesystem::path path = std::filesystem::u8path(*chosen.value());
    if (auto status = platform::replace_file_atomically(path, text); !status)
        return fail(status.error());
    return true;
}

}  // namespace kelvora
