#include "app/personal_events.h"

#include <set>

#include "app/settings_store.h"
#include "app/strict_json.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/small_file.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// Feeds parse events to a StrictJsonBuilder and keeps nlohmann's syntax error.
struct StrictSax {
    detail::StrictJsonBuilder builder;
    std::optional<std::string> error;

    bool null() { return builder.null(), true; }
    bool boolean(bool b) { return builder.boolean(b), true; }
    bool number_integer(std::int64_t n) { return builder.number_integer(n), true; }
    bool number_unsigned(std::uint64_t n) { return builder.number_unsigned(n), true; }
    bool number_float(double n, const std::string&) { return builder.number_float(n), true; }
    bool string(std::string& s) { return builder.string(s), true; }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return builder.start_object(), true; }
    bool key(std::string& k) { return builder.key(k), true; }
    bool end_object() { return builder.end_object(), true; }
    bool start_array(std::size_t) { return builder.start_array(), true; }
    bool end_array() { return builder.end_array(), true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = ex.what();
        const auto bracket = error->find("] ");
        if (bracket != std::string::npos) error = error->substr(bracket + 2);
        return false;
    }
};

// Code points, or nullopt for text that is not UTF-8.
std::optional<std::size_t> characters(const std::string& text) {
    std::u32string decoded;
    if (!decode_utf8(text, decoded)) return std::nullopt;
    return decoded.size();
}

bool has_control(const std::string& text, bool allow_line_breaks) {
    for (unsigned char c : text) {
        if (c == '\n' && allow_line_breaks) continue;
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

class EventReader {
public:
    EventReader(const Json& value, std::string where) : value_(value), where_(std::move(where)) {}

    Result<Json> fail_at(const std::string& field, const std::string& reason) const {
        return fail(where_ + (field.empty() ? "" : " `" + field + "`") + ": " + reason);
    }

    // Every key of `keys` and no other.
    std::optional<std::string> exact_keys(const Json& object,
                                          const std::vector<std::string>& keys) const {
        if (!object.is_object()) return "expected an object";
        for (const auto& key : keys)
            if (!object.contains(key)) return "missing `" + key + "`";
        for (const auto& item : object.items()) {
            bool known = false;
            for (const auto& key : keys) known = known || item.key() == key;
            if (!known) return "unknown key `" + item.key() + "`";
        }
        return std::nullopt;
    }

    static std::optional<uint32_t> whole(const Json& v, uint32_t low, uint32_t high) {
        if (!v.is_number_unsigned()) return std::nullopt;
        const auto n = v.get<std::uint64_t>();
        if (n < low || n > high) return std::nullopt;
        return static_cast<uint32_t>(n);
    }

    const Json& value_;
    std::string where_;
};

Result<Json> check_repeat(const EventReader& r, const Json& repeat) {
    if (!repeat.is_object() || !repeat.contains("kind") || !repeat["kind"].is_string())
        return r.fail_at("repeat", "expected an object with a `kind`");
    const std::string kind = repeat["kind"].get<std::string>();
    auto number = [&](const char* key, uint32_t low, uint32_t high) -> Result<uint32_t> {
        auto n = EventReader::whole(repeat[key], low, high);
        if (!n)
            return fail("`repeat." + std::string(key) + "` must be a whole number from " +
                        std::to_string(low) + " to " + std::to_string(high));
        return *n;
    };
    Json out;
    out["kind"] = kind;
    std::vector<std::string> keys;
    std::vector<std::tuple<const char*, uint32_t, uint32_t>> numbers;
    if (kind == "once") {
        keys = {"kind", "year", "month", "day"};
        numbers = {{"year", 2000, 2090}, {"month", 1, 12}, {"day", 1, 32}};
    } else if (kind == "bs") {
        keys = {"kind", "month", "day"};
        numbers = {{"month", 1, 12}, {"day", 1, 32}};
    } else if (kind == "ad") {
        keys = {"kind", "month", "day"};
        numbers = {{"month", 1, 12}, {"day", 1, 31}};
    } else if (kind == "tithi") {
        keys = {"kind", "month", "paksha", "tithi", "at"};
        numbers = {{"month", 1, 12}, {"tithi", 1, 15}};
    } else {
        return r.fail_at("repeat.kind", "must be \"once\", \"bs\", \"tithi\" or \"ad\", not " +
                                            repeat["kind"].dump());
    }
    if (auto problem = r.exact_keys(repeat, keys)) return r.fail_at("repeat", *problem);
    for (const auto& [key, low, high] : numbers) {
        auto n = number(key, low, high);
        if (!n) return r.fail_at("", n.error());
        out[key] = n.value();
    }
    if (kind == "ad") {
        static constexpr uint32_t longest[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (out["day"].get<uint32_t>() > longest[out["month"].get<uint32_t>() - 1])
            return r.fail_at("repeat.day", "no AD month " + out["month"].dump() + " has day " +
                                               out["day"].dump());
    }
    if (kind == "tithi") {
        const Json& paksha = repeat["paksha"];
        if (paksha != "shukla" && paksha != "krishna")
            return r.fail_at("repeat.paksha", "must be \"shukla\" or \"krishna\"");
        const Json& at = repeat["at"];
        if (at != "sunrise" && at != "aparahna")
            return r.fail_at("repeat.at", "must be \"sunrise\" or \"aparahna\"");
        out = Json{{"kind", kind},
                   {"month", out["month"]},
                   {"paksha", paksha},
                   {"tithi", out["tithi"]},
                   {"at", at}};
    }
    return out;
}

Result<Json> check_remind(const EventReader& r, const Json& remind) {
    if (remind.is_null()) return Json(nullptr);
    if (auto problem = r.exact_keys(remind, {"daysBefore", "time"}))
        return r.fail_at("remind", *problem);
    const Json& days = remind["daysBefore"];
    if (!days.is_array() || days.empty() || days.size() > 5)
        return r.fail_at("remind.daysBefore", "expected a list of one to five numbers");
    std::set<uint32_t> seen;
    Json list = Json::array();
    for (const Json& d : days) {
        auto n = EventReader::whole(d, 0, 60);
        if (!n) return r.fail_at("remind.daysBefore", "each must be a whole number from 0 to 60");
        if (!seen.insert(*n).second)
            return r.fail_at("remind.daysBefore", "gives " + std::to_string(*n) + " twice");
        list.push_back(*n);
    }
    const Json& time = remind["time"];
    const std::string text = time.is_string() ? time.get<std::string>() : "";
    const bool shaped =
        text.size() == 5 && text[2] == ':' && std::isdigit((unsigned char)text[0]) &&
        std::isdigit((unsigned char)text[1]) && std::isdigit((unsigned char)text[3]) &&
        std::isdigit((unsigned char)text[4]);
    if (!shaped || std::stoi(text.substr(0, 2)) > 23 || std::stoi(text.substr(3, 2)) > 59)
        return r.fail_at("remind.time", "expected a time \"HH:MM\" from 00:00 to 23:59");
    return Json{{"daysBefore", list}, {"time", text}};
}

Result<Json> check_event(const Json& event, std::size_t index, std::set<std::string>& ids) {
    EventReader r(event, "day " + std::to_string(index + 1));
    if (auto problem = r.exact_keys(event, {"id", "title", "note", "repeat", "dayOff", "remind"}))
        return r.fail_at("", *problem);
    const Json& id = event["id"];
    const std::string id_text = id.is_string() ? id.get<std::string>() : "";
    const bool id_shaped =
        !id_text.empty() && id_text.size() <= 64 &&
        id_text.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
            std::string::npos;
    if (!id_shaped) return r.fail_at("id", "expected 1 to 64 letters, digits, - or _");
    if (!ids.insert(id_text).second) return r.fail_at("id", "\"" + id_text + "\" is given twice");

    const Json& title = event["title"];
    if (!title.is_string()) return r.fail_at("title", "expected text");
    const std::string title_text = title.get<std::string>();
    const auto title_length = characters(title_text);
    if (!title_length || has_control(title_text, false))
        return r.fail_at("title", "must be text without control characters");
    if (title_text.find_first_not_of(" ") == std::string::npos ||
        *title_length > max_title_characters)
        return r.fail_at("title",
                         "must be 1 to " + std::to_string(max_title_characters) + " characters");
    const Json& note = event["note"];
    if (!note.is_string()) return r.fail_at("note", "expected text");
    const std::string note_text = note.get<std::string>();
    const auto note_length = characters(note_text);
    if (!note_length || has_control(note_text, true) || *note_length > max_note_characters)
        return r.fail_at("note", "must be at most " + std::to_string(max_note_characters) +
                                     " characters of text");
    if (!event["dayOff"].is_boolean()) return r.fail_at("dayOff", "expected true or false");
    auto repeat = check_repeat(r, event["repeat"]);
    if (!repeat) return repeat;
    auto remind = check_remind(r, event["remind"]);
    if (!remind) return remind;
    return Json{{"id", id_text},
                {"title", title_text},
                {"note", note_text},
                {"repeat", std::move(repeat).value()},
                {"dayOff", event["dayOff"]},
                {"remind", std::move(remind).value()}};
}

std::filesystem::path kept_aside_path(const std::filesystem::path& folder) {
    std::filesystem::path path = folder / rejected_personal_events_file_name;
    std::error_code ec;
    for (int n = 2;
         std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
         ++n)
        path = folder / (std::string(rejected_personal_events_file_name) + "." + std::to_string(n));
    return path;
}

struct StoredEvents {
    std::optional<std::filesystem::path> folder;
    std::string folder_failure;
    Json events = Json::array();
    std::optional<std::string> broken;  // why the file under the name was not read
    std::optional<std::string> file_text;
    bool not_a_file = false;
};

StoredEvents read_events(AppContext& context) {
    StoredEvents stored;
    auto folder = resolve_app_folder(context);
    if (!folder) {
        stored.folder_failure = folder.error();
        return stored;
    }
    stored.folder = folder.value();
    const std::filesystem::path path = *stored.folder / personal_events_file_name;
    const SmallFile file = read_small_file(path, max_personal_events_file_bytes);
    switch (file.kind) {
        case SmallFile::Kind::missing: break;
        case SmallFile::Kind::text:
            if (auto parsed = parse_personal_events(file.text)) {
                stored.events = std::move(parsed).value();
                stored.file_text = file.text;
            } else {
                stored.broken = parsed.error();
            }
            break;
        case SmallFile::Kind::unusable:
        case SmallFile::Kind::error: {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) {
                // A folder or device under the name is the person's, not a
                // file of days: it is neither read nor moved.
                stored.not_a_file = true;
                break;
            }
            stored.broken = file.kind == SmallFile::Kind::error ? file.error : "too large";
            break;
        }
    }
    return stored;
}

}  // namespace

Result<Json> parse_strict_json(std::string_view text) {
    StrictSax sax;
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    if (!parsed || sax.error) return fail(sax.error.value_or("not JSON"));
    if (auto key = sax.builder.duplicate_key())
        return fail("the key \"" + *key + "\" is given twice");
    return sax.builder.take();
}

Result<Json> check_personal_events(const Json& events) {
    if (!events.is_array()) return fail("expected a list of days");
    if (events.size() > max_personal_events)
        return fail("at most " + std::to_string(max_personal_events) + " days can be kept");
    Json out = Json::array();
    std::set<std::string> ids;
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto event = check_event(events[i], i, ids);
        if (!event) return event;
        out.push_back(std::move(event).value());
    }
    return out;
}

Result<Json> parse_personal_events(std::string_view text) {
    auto parsed = parse_strict_json(text);
    if (!parsed) return parsed;
    const Json& record = parsed.value();
    if (!record.is_object()) return fail("expected a JSON object");
    if (!record.contains("version") || !record["version"].is_number_unsigned())
        return fail("no version number");
    if (record["version"].get<std::uint64_t>() != personal_events_version)
        return fail("written in version " + record["version"].dump() +
                    ", which this Kelvora does not read");
    for (const auto& item : record.items())
        if (item.key() != "version" && item.key() != "events")
            return fail("unknown key `" + item.key() + "`");
    if (!record.contains("events")) return fail("no list of days");
    return check_personal_events(record["events"]);
}

std::string serialize_personal_events(const Json& events) {
    Json record{{"version", personal_events_version}, {"events", events}};
    return record.dump(2) + "\n";
}

Json get_personal_events(AppContext& context) {
    StoredEvents stored = read_events(context);
    Json notice = nullptr;
    if (stored.broken) {
        const std::string signature = *stored.broken;
        if (context.notices.reported_personal_events != signature) {
            context.notices.reported_personal_events = signature;
            notice = "Your personal days could not be read (" + *stored.broken + "). The file " +
                     (*stored.folder / personal_events_file_name).string() +
                     " is kept aside, unchanged, when a day is next saved.";
        }
    } else {
        context.notices.reported_personal_events.clear();
    }
    return Json{{"events", stored.events}, {"notice", notice}};
}

Status save_personal_events(AppContext& context, const Json& events) {
    const std::string failure = "Could not store the personal days: ";
    auto checked = check_personal_events(events);
    if (!checked) return fail(failure + checked.error());
    StoredEvents stored = read_events(context);
    if (!stored.folder) return fail(failure + stored.folder_failure);
    const std::filesystem::path path = *stored.folder / personal_events_file_name;
    if (stored.not_a_file) return fail(failure + path.string() + " is not a regular file");
    if (stored.broken) {
        // Never overwritten: a newer program's file or one a person can still mend.
        std::error_code ec;
        std::filesystem::rename(path, kept_aside_path(*stored.folder), ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return fail(failure + "cannot keep the unreadable file aside: " + ec.message());
        stored.file_text.reset();
    }
    const std::string content = serialize_personal_events(checked.value());
    if (content.size() > max_personal_events_file_bytes)
        return fail(failure + "the list is too large");
    if (Status written = platform::replace_file_atomically(path, content, stored.file_text);
        !written)
        return fail(failure + written.error());
    (void)context.shell.broadcast("personal-events-changed", Json{{"events", checked.value()}});
    return {};
}

}  // namespace kelvora
