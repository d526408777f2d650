// The person's own days: "personal-events.json" beside the preferences. The
// pages compute where each day falls (the almanac lives in the engine); the
// host keeps the list, checks every field and never loses a file it cannot
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/context.h"

namespace kelvora {

inline constexpr const char* personal_events_file_name = "personal-events.json";
// A file this version cannot read is renamed to this (".2", ".3" … when one
// is already there) before anything is written in its place.
inline constexpr const char* rejected_personal_events_file_name = "personal-events.json.rejected";
inline constexpr uint32_t personal_events_version = 1;
inline constexpr std::size_t max_personal_events = 500;
inline constexpr std::size_t max_title_characters = 200;
inline constexpr std::size_t max_note_characters = 1000;
// Five hundred days at their longest title and note fit well below this.
inline constexpr std::size_t max_personal_events_file_bytes = 4 * 1024 * 1024;

// Checks a list of days (a JSON array) by the record rules and answers it
// rewritten with its keys in the file's order. The failure names the day (by
// its place in the list) and the field.
Result<nlohmann::ordered_json> check_personal_events(const nlohmann::ordered_json& events);

// Reads the file's text strictly: one object {"version", "events"}, no key
// twice, whole numbers written as such, valid UTF-8. A version other than
// this one's is refused, so that a newer program's file is kept, not
// rewritten.
Result<nlohmann::ordered_json> parse_personal_events(std::string_view text);
// The file layout: the version, then the list, two-space indented.
std::string serialize_personal_events(const nlohmann::ordered_json& events);

// Parses JSON text into a DOM, refusing what a DOM would hide: a key given
// twice in one object. Numbers keep their kind (negative, whole, fraction).
Result<nlohmann::ordered_json> parse_strict_json(std::string_view text);

// {"events": [...], "notice": text or null}: the notice says once that the
// file could not be read and where it is kept.
nlohmann::ordered_json get_personal_events(AppContext& context);
// Replaces the file atomically with the checked list (a file that could not
// be read is first renamed aside) and tells every page.
Status save_personal_events(AppContext& context, const nlohmann::ordered_json& events);

}  // namespace kelvora
