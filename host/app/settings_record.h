// The settings record rules as a stream of JSON parse events, so that the same
// checks serve the file and the `settings` argument embedded in a command's
// arguments. DOM parsers hide duplicate keys and how a number was written; the
// events show both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "app/settings.h"

namespace kelvora::detail {

// How a JSON value appeared in the text, for failure texts ("got 254.0").
std::string describe_number_integer(std::int64_t value);
std::string describe_number_unsigned(std::uint64_t value);
std::string describe_number_float(const std::string& raw);
std::string describe_string(const std::string& value);
// A parser's failure text without nlohmann's "[json.exception.parse_error.101] "
// prefix: the rest (position and reason) is what a reader of the failure needs.
std::string parse_error_text(const std::exception& ex);

inline constexpr const char* whole_number_expectation =
    "expected a whole number from 0 to 4294967295";

// Receives the events of one JSON value (the record) and checks it by the
// record rules. It never stops the parse on its own: after the first failure
// it only follows nesting until its value ends, so it can sit inside a larger
// document. `done()` turns true when the value has ended.
class SettingsRecordReader {
public:
    void null();
    void boolean(bool value);
    void number_integer(std::int64_t value);
    void number_unsigned(std::uint64_t value);
    void number_float(const std::string& raw);
    void string(const std::string& value);
    void start_object();
    void key(const std::string& key);
    void end_object();
    void start_array();
    void end_array();

    bool done() const { return done_; }
    bool failed() const { return error_.has_value(); }
    // The failure text, or the record once the value has ended without one.
    Result<AppSettings> result() const;
    // The version the record was written in: 1 when it names none.
    uint32_t version() const { return version_.value_or(1); }

private:
    // A scalar (or the start of a nested value) seen where a value belongs.
    void value(const std::string& got, bool is_container);
    void set_error(std::string text);

    AppSettings record_;
    std::size_t depth_ = 0;
    bool done_ = false;
    std::optional<std::string> error_;
    std::set<std::string> seen_keys_;
    int current_field_ = -1;  // index into the field table, or one of the two below
    static constexpr int unknown_key = -1;
    static constexpr int version_key = -2;
    std::optional<std::uint32_t> version_;
    std::uint32_t present_ = 0;  // bit per field
};

}  // namespace kelvora::detail
