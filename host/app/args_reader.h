// The reader of a command's argument text: one pass over the JSON events that
// keeps only the keys the command takes, with how each value was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/settings_record.h"
#include "app/strict_json.h"

namespace kelvora::detail {

// One argument value as it appeared in the text. Numbers keep how they were
// written (sign, fraction, exponent), which a DOM would hide.
struct ArgValue {
    enum class Kind { null, boolean, whole, negative, other_number, string, object, array };
    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t whole = 0;
    std::string text;                             // string value, or how a number was written
    int count = 0;                                // how many times the key was given
    std::optional<Result<AppSettings>> settings;  // for `settings` given as an object
    // For `events` and `schedule`: the value whole, and a key it gave twice.
    std::optional<nlohmann::ordered_json> tree;
    std::optional<std::string> duplicate_key;
};

// Reads a command's argument object in one pass, capturing only the keys the
// command takes. The `settings` object is fed straight into the record
// reader, so duplicate keys and number spelling inside it stay visible.
class ArgsSax {
public:
    ArgsSax(const std::vector<std::string>& wanted) : wanted_(wanted) {}

    bool null();
    bool boolean(bool b);
    bool number_integer(std::int64_t n);
    bool number_unsigned(std::uint64_t n);
    bool number_float(double, const std::string& raw);
    bool string(std::string& s);
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t);
    bool key(std::string& k);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex);

    std::map<std::string, ArgValue> values;
    std::optional<std::string> syntax_error;
    bool top_is_null = false;
    // Set when the arguments are neither an object nor null.
    std::optional<std::string> top_kind() const;

    // How a value appeared, for failure texts.
    static std::string describe(const ArgValue& v);

private:
    using Reader = SettingsRecordReader;

    bool nested() const { return reader_.has_value() && !reader_done_; }
    bool after_nested();
    bool in_tree() const { return tree_.has_value(); }
    bool start_tree(ArgValue::Kind kind);
    bool after_tree();

    template <typename Set>
    bool scalar(Set set);

    const std::vector<std::string>& wanted_;
    std::size_t depth_ = 0;
    bool top_is_object_ = false;
    std::string top_kind_;
    std::string current_key_;
    ArgValue* capture_ = nullptr;
    std::optional<Reader> reader_;
    bool reader_done_ = false;
    std::optional<StrictJsonBuilder> tree_;
    ArgValue* tree_value_ = nullptr;
};

}  // namespace kelvora::detail
