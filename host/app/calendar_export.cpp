#include "app/calendar_export.h"

#include <filesystem>
#include <string_view>

#include "platform/atomic_file.h"

namespace kelvora {
namespace {

// The directional formatting characters in UTF-8: U+200E, U+200F (marks),
// U+202A to U+202E (embeddings and overrides), U+2066 to U+2069 (isolates)
// and U+061C (the Arabic letter mark).
constexpr std::string_view bidi_controls[] = {
    "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD",
    "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xD8\x9C",
};

}  // namespace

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
    // Marks that turn the text's direction round show a name other than the
    // one written ("holidays\u202Esci.exe" reads as "holidaysexe.ics").
    for (std::string_view mark : bidi_controls) {
        if (name.find(mark) != std::string::npos)
            return "the file name holds a character that changes the writing direction";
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

void save_calendar_file(AppContext& context, Window* sender, const std::string& name,
                        const std::string& text, std::function<void(Result<bool>)> done) {
    PromptGate& gate = context.export_dialog;
    switch (gate.check(context.shell.user_presses(), context.now())) {
        case PromptGate::Verdict::allowed: break;
        case PromptGate::Verdict::already_open:
            done(fail("refused: a save dialog is already open"));
            return;
        case PromptGate::Verdict::too_soon:
            done(
                fail("refused: the save dialog was cancelled a moment ago; export again with a "
                     "click or a key press"));
            return;
    }
    gate.opened();
    context.shell.ask_save_path(
        sender,
        Shell::SaveRequest{"Export holidays and festivals", name,
                           "iCalendar files (*.ics);;All files (*)"},
        [&context, text, done = std::move(done)](Result<std::optional<std::string>> chosen) {
            const bool cancelled = chosen && !chosen.value();
            context.export_dialog.closed(context.shell.user_presses(), context.now(), cancelled);
            if (!chosen) return done(fail(chosen.error()));
            if (cancelled) return done(false);
            const std::filesystem::path path = std::filesystem::u8path(*chosen.value());
            if (auto status = platform::write_export_file(path, text); !status)
                return done(fail(status.error()));
            done(true);
        });
}

}  // namespace kelvora
