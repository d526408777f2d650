// A JSON tree built from parse events, for values whose every key matters:
// a DOM parser keeps the last of two equal keys without a word; this refuses
// the value instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvora::detail {

// Receives the events of one JSON value. Like the settings record reader it
// never stops a parse on its own, so it can sit inside a larger document;
// `done()` turns true when the value has ended.
class StrictJsonBuilder {
public:
    void null() { put(nullptr); }
    void boolean(bool value) { put(value); }
    void number_integer(std::int64_t value) { put(value); }
    void number_unsigned(std::uint64_t value) { put(value); }
    void number_float(double value) { put(value); }
    void string(const std::string& value) { put(value); }
    void start_object();
    void key(const std::string& key);
    void end_object() { close(); }
    void start_array();
    void end_array() { close(); }

    bool done() const { return done_; }
    // The first key given twice, if any.
    const std::optional<std::string>& duplicate_key() const { return duplicate_; }
    nlohmann::ordered_json take() { return std::move(root_); }

private:
    void put(nlohmann::ordered_json value);
    nlohmann::ordered_json* slot();
    void close();

    nlohmann::ordered_json root_;
    std::vector<nlohmann::ordered_json*> open_;
    std::string key_;
    bool done_ = false;
    std::optional<std::string> duplicate_;
    std::deque<nlohmann::ordered_json> discarded_;  // stable addresses
};

}  // namespace kelvora::detail
