#include "app/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/settings_record.h"

namespace kelvora {
namespace {

enum class FieldKind { boolean, text, size, scale };

struct Field {
    const char* name;
    FieldKind kind;
    bool AppSettings::*boolean = nullptr;
    std::string AppSettings::*text = nullptr;
    uint32_t AppSettings::*size = nullptr;
    double AppSettings::*scale = nullptr;
    // The file version that brought the field: files of earlier versions lack
    // it and read it at its default.
    uint32_t since = 1;
};

constexpr Field bool_field(const char* name, bool AppSettings::*member, uint32_t since = 1) {
    return Field{name, FieldKind::boolean, member, nullptr, nullptr, nullptr, since};
}
constexpr Field text_field(const char* name, std::string AppSettings::*member, uint32_t since = 1) {
    return Field{name, FieldKind::text, nullptr, member, nullptr, nullptr, since};
}
constexpr Field scale_field(const char* name, double AppSettings::*member, uint32_t since) {
    return Field{name, FieldKind::scale, nullptr, nullptr, nullptr, member, since};
}

// A scale outside these bounds is no text size any version would offer.
constexpr double min_scale = 0.5;
constexpr double max_scale = 4.0;
constexpr Field size_field(const char* name, uint32_t AppSettings::*member) {
    return Field{name, FieldKind::size, nullptr, nullptr, member};
}

constexpr const char* version_name = "version";
constexpr const char* version_expectation = "expected a whole number from 1 to 4294967295";

// Record order: the order of the keys in the file and in every JSON form.
const std::array<Field, 22> fields = {
    bool_field("autostart", &AppSettings::autostart),
    bool_field("alwaysOnTop", &AppSettings::alwaysOnTop),
    bool_field("autoSnap", &AppSettings::autoSnap),
    bool_field("closeToTray", &AppSettings::closeToTray),
    text_field("widgetSizePreset", &AppSettings::widgetSizePreset),
    size_field("widgetWidth", &AppSettings::widgetWidth),
    size_field("widgetHeight", &AppSettings::widgetHeight),
    text_field("widgetTheme", &AppSettings::widgetTheme),
    bool_field("showResizeGrip", &AppSettings::showResizeGrip),
    bool_field("showTithiPill", &AppSettings::showTithiPill),
    bool_field("showEnglishDate", &AppSettings::showEnglishDate),
    bool_field("showWeekday", &AppSettings::showWeekday),
    bool_field("highlightHolidays", &AppSettings::highlightHolidays),
    bool_field("showGridTithi", &AppSettings::showGridTithi),
    bool_field("showHighlightsRibbon", &AppSettings::showHighlightsRibbon),
    text_field("language", &AppSettings::language, 3),
    text_field("colorScheme", &AppSettings::colorScheme, 3),
    scale_field("textScale", &AppSettings::textScale, 3),
    bool_field("trayShowsDate", &AppSettings::trayShowsDate, 3),
    text_field("todayIn", &AppSettings::todayIn, 3),
    bool_field("remindHolidayEve", &AppSettings::remindHolidayEve, 3),
    text_field("holidayEveTime", &AppSettings::holidayEveTime, 3),
};

int field_index(const std::string& key) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (key == fields[i].name) return static_cast<int>(i);
    return -1;
}

const char* expectation(FieldKind kind) {
    switch (kind) {
        case FieldKind::boolean: return "expected true or false";
        case FieldKind::text: return "expected a string";
        case FieldKind::size: return detail::whole_number_expectation;
        case FieldKind::scale: return "expected a number from 0.5 to 4";
    }
    return "";
}

// Adapts the reader to nlohmann's SAX interface for a whole document.
class DocumentSax {
public:
    explicit DocumentSax(detail::SettingsRecordReader& reader) : reader_(reader) {}

    bool null() {
        reader_.null();
        return ok();
    }
    bool boolean(bool v) {
        reader_.boolean(v);
        return ok();
    }
    bool number_integer(std::int64_t v) {
        reader_.number_integer(v);
        return ok();
    }
    bool number_unsigned(std::uint64_t v) {
        reader_.number_unsigned(v);
        return ok();
    }
    bool number_float(double, const std::string& raw) {
        reader_.number_float(raw);
        return ok();
    }
    bool string(std::string& v) {
        reader_.string(v);
        return ok();
    }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        reader_.start_object();
        return ok();
    }
    bool key(std::string& k) {
        reader_.key(k);
        return ok();
    }
    bool end_object() {
        reader_.end_object();
        return ok();
    }
    bool start_array(std::size_t) {
        reader_.start_array();
        return ok();
    }
    bool end_array() {
        reader_.end_array();
        return ok();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        syntax_error = detail::parse_error_text(ex);
        return false;
    }

    std::optional<std::string> syntax_error;

private:
    bool ok() const { return !reader_.failed(); }
    detail::SettingsRecordReader& reader_;
};

}  // namespace

namespace detail {

std::string parse_error_text(const std::exception& ex) {
    std::string text = ex.what();
    if (!text.empty() && text.front() == '[') {
        auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

std::string describe_number_integer(std::int64_t value) {
    // Only written minus signs reach here, so zero was "-0".
    return value == 0 ? "-0" : std::to_string(value);
}

std::string describe_number_unsigned(std::uint64_t value) { return std::to_string(value); }

std::string describe_number_float(const std::string& raw) { return raw; }

std::string describe_string(const std::string& value) {
    constexpr std::size_t shown = 40;
    std::string quoted =
        nlohmann::json(value.size() > shown ? value.substr(0, shown) + "..." : value)
            .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return "the string " + quoted;
}

void SettingsRecordReader::set_error(std::string text) {
    if (!error_) error_ = std::move(text);
}

void SettingsRecordReader::value(const std::string& got, bool is_container) {
    if (depth_ == 0) {
        set_error("expected a JSON object, got " + got);
        if (!is_container) done_ = true;
        return;
    }
    if (depth_ != 1 || current_field_ == unknown_key || error_) return;
    if (current_field_ == version_key) {
        set_error("`" + std::string(version_name) + "`: " + version_expectation + ", got " + got);
        return;
    }
    // A known key holding something its field cannot take.
    const Field& field = fields[static_cast<std::size_t>(current_field_)];
    set_error("`" + std::string(field.name) + "`: " + expectation(field.kind) + ", got " + got);
}

void SettingsRecordReader::null() { value("null", false); }

void SettingsRecordReader::boolean(bool v) {
    if (depth_ == 1 && current_field_ >= 0 && !error_ &&
        fields[static_cast<std::size_t>(current_field_)].kind == FieldKind::boolean) {
        record_.*fields[static_cast<std::size_t>(current_field_)].boolean = v;
        return;
    }
    value(v ? "true" : "false", false);
}

void SettingsRecordReader::number_integer(std::int64_t v) {
    value(describe_number_integer(v), false);
}

void SettingsRecordReader::number_unsigned(std::uint64_t v) {
    if (depth_ == 1 && current_field_ == version_key && !error_ && v >= 1 &&
        v <= std::numeric_limits<uint32_t>::max()) {
        version_ = static_cast<uint32_t>(v);
        return;
    }
    if (depth_ == 1 && current_field_ >= 0 && !error_ &&
        fields[static_cast<std::size_t>(current_field_)].kind == FieldKind::scale && v >= 1 &&
        v <= static_cast<std::uint64_t>(max_scale)) {
        record_.*fields[static_cast<std::size_t>(current_field_)].scale = static_cast<double>(v);
        return;
    }
    if (depth_ == 1 && current_field_ >= 0 && !error_ &&
        fields[static_cast<std::size_t>(current_field_)].kind == FieldKind::size &&
        v <= std::numeric_limits<uint32_t>::max()) {
        record_.*fields[static_cast<std::size_t>(current_field_)].size = static_cast<uint32_t>(v);
        return;
    }
    value(describe_number_unsigned(v), false);
}

void SettingsRecordReader::number_float(const std::string& raw) {
    if (depth_ == 1 && current_field_ >= 0 && !error_ &&
        fields[static_cast<std::size_t>(current_field_)].kind == FieldKind::scale) {
        // The text as written, read without the process's locale (Qt sets
        // LC_NUMERIC from the desktop, where the decimal mark may be a comma).
        double v = 0;
        const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
        if (ec == std::errc{} && end == raw.data() + raw.size() && std::isfinite(v) &&
            v >= min_scale && v <= max_scale) {
            record_.*fields[static_cast<std::size_t>(current_field_)].scale = v;
            return;
        }
    }
    value(describe_number_float(raw), false);
}

void SettingsRecordReader::string(const std::string& v) {
    if (depth_ == 1 && current_field_ >= 0 && !error_ &&
        fields[static_cast<std::size_t>(current_field_)].kind == FieldKind::text) {
        record_.*fields[static_cast<std::size_t>(current_field_)].text = v;
        return;
    }
    value(describe_string(v), false);
}

void SettingsRecordReader::start_object() {
    if (depth_ > 0) value("an object", true);
    ++depth_;
}

void SettingsRecordReader::start_array() {
    value("an array", true);
    ++depth_;
}

void SettingsRecordReader::key(const std::string& k) {
    if (depth_ != 1 || error_) return;
    if (!seen_keys_.insert(k).second) {
        set_error("key `" + k + "` given twice");
        return;
    }
    current_field_ = k == version_name ? version_key : field_index(k);
    if (current_field_ >= 0) present_ |= 1u << current_field_;
}

void SettingsRecordReader::end_object() {
    if (depth_ == 0) return;
    if (--depth_ != 0) return;
    done_ = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A field newer than the record's version takes its default.
        if (fields[i].since > version()) continue;
        if (!(present_ & (1u << i))) {
            set_error("missing key `" + std::string(fields[i].name) + "`");
            break;
        }
    }
}

void SettingsRecordReader::end_array() {
    if (depth_ == 0) return;
    if (--depth_ == 0) done_ = true;
}

Result<AppSettings> SettingsRecordReader::result() const {
    if (error_) return fail(*error_);
    if (!done_) return fail("incomplete settings record");
    return record_;
}

}  // namespace detail

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the string token that starts at `at` (a quotation mark).
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

// The top-level members of an object the parser has already accepted, each
// as its key and value were written. Keeping the bytes, not a parsed copy,
// keeps a newer version's values exactly, however they were spelt or nested.
std::vector<std::pair<std::string, std::string>> raw_members(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> members;
    std::size_t i = text.find('{');
    if (i == std::string_view::npos) return members;
    ++i;
    while (i < text.size()) {
        while (i < text.size() && (is_json_space(text[i]) || text[i] == ',')) ++i;
        if (i >= text.size() || text[i] != '"') break;
        const std::size_t key_end = string_end(text, i);
        std::string key(text.substr(i, key_end - i));
        i = key_end;
        while (i < text.size() && (is_json_space(text[i]) || text[i] == ':')) ++i;
        const std::size_t value_start = i;
        std::size_t depth = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = string_end(text, i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0) break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        std::size_t value_end = i;
        while (value_end > value_start && is_json_space(text[value_end - 1])) --value_end;
        members.emplace_back(std::move(key),
                             std::string(text.substr(value_start, value_end - value_start)));
    }
    return members;
}

Result<detail::SettingsRecordReader> read_record(std::string_view text) {
    // nlohmann's reader skips a byte-order mark silently; the file must not have one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("the text starts with a byte-order mark");
    // nlohmann's reader takes a NUL byte for the end of the input, which would
    // let anything after it pass; valid JSON never holds a raw NUL.
    if (text.find('\0') != std::string_view::npos) return fail("the text holds a NUL byte");

    detail::SettingsRecordReader reader;
    DocumentSax sax(reader);
    // Strict mode: after the value only JSON whitespace may follow.
    nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
    if (reader.failed()) return fail(reader.result().error());
    if (sax.syntax_error) return fail(*sax.syntax_error);
    if (auto record = reader.result(); !record) return fail(record.error());
    return reader;
}

}  // namespace

Result<AppSettings> parse_settings(std::string_view text) {
    auto reader = read_record(text);
    if (!reader) return fail(reader.error());
    return reader->result();
}

Result<SettingsRecord> parse_settings_record(std::string_view text) {
    auto reader = read_record(text);
    if (!reader) return fail(reader.error());
    SettingsRecord record{reader->result().value(), reader->version(), {}};
    for (auto& [key, value] : raw_members(text)) {
        // The parser accepted the text, so the key token is valid JSON.
        const std::string name = nlohmann::json::parse(key).get<std::string>();
        if (name == version_name || field_index(name) >= 0) continue;
        record.unknown_keys.emplace_back(std::move(key), std::move(value));
    }
    return record;
}

nlohmann::ordered_json settings_to_json(const AppSettings& settings) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const Field& field : fields) {
        switch (field.kind) {
            case FieldKind::boolean: object[field.name] = settings.*field.boolean; break;
            case FieldKind::text: object[field.name] = settings.*field.text; break;
            case FieldKind::size: object[field.name] = settings.*field.size; break;
            case FieldKind::scale: object[field.name] = settings.*field.scale; break;
        }
    }
    return object;
}

std::string serialize_settings(const SettingsRecord& record) {
    const AppSettings& settings = record.settings;
    // A file of an earlier version is written as this one; a newer one keeps
    // its number.
    std::string out = "{\n  \"" + std::string(version_name) +
                      "\": " + std::to_string(std::max(record.version, settings_version)) + ",\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& field = fields[i];
        out += "  \"";
        out += field.name;
        out += "\": ";
        switch (field.kind) {
            case FieldKind::boolean: out += settings.*field.boolean ? "true" : "false"; break;
            case FieldKind::size: out += std::to_string(settings.*field.size); break;
            case FieldKind::scale: {
                // As JSON.stringify writes it: "1" for a whole number, else the
                // shortest text that reads back as the same number ("1.15").
                const double scale = settings.*field.scale;
                out += scale == std::floor(scale) && std::abs(scale) < 1e9
                           ? std::to_string(static_cast<long long>(scale))
                           : nlohmann::json(scale).dump();
                break;
            }
            case FieldKind::text:
                // Escapes only the quotation mark, backslash and control
                // characters; everything else stays UTF-8. Strings that came
                // through the parser are valid UTF-8; anything else gets
                // replacement characters rather than a broken file.
                out += nlohmann::json(settings.*field.text)
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                break;
        }
        if (i + 1 < fields.size() || !record.unknown_keys.empty()) out += ',';
        out += '\n';
    }
    for (std::size_t i = 0; i < record.unknown_keys.size(); ++i) {
        const auto& [key, value] = record.unknown_keys[i];
        out += "  " + key + ": " + value;
        if (i + 1 < record.unknown_keys.size()) out += ',';
        out += '\n';
    }
    out += '}';
    return out;
}

std::string serialize_settings(const AppSettings& settings) {
    return serialize_settings(SettingsRecord{settings, settings_version, {}});
}

}  // namespace kelvora
