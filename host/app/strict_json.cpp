#include "app/strict_json.h"

namespace kelvora::detail {

nlohmann::ordered_json* StrictJsonBuilder::slot() {
    if (open_.empty()) return &root_;
    nlohmann::ordered_json& parent = *open_.back();
    if (parent.is_array()) {
        parent.push_back(nullptr);
        return &parent.back();
    }
    if (parent.contains(key_)) {
        if (!duplicate_) duplicate_ = key_;
        // The later value is built apart and dropped; the refusal is what counts.
        return &discarded_.emplace_back(nullptr);
    }
    return &(parent[key_] = nullptr);
}

void StrictJsonBuilder::put(nlohmann::ordered_json value) {
    if (done_) return;
    *slot() = std::move(value);
    if (open_.empty()) done_ = true;
}

void StrictJsonBuilder::start_object() {
    if (done_) return;
    nlohmann::ordered_json* target = slot();
    *target = nlohmann::ordered_json::object();
    open_.push_back(target);
}

void StrictJsonBuilder::start_array() {
    if (done_) return;
    nlohmann::ordered_json* target = slot();
    *target = nlohmann::ordered_json::array();
    open_.push_back(target);
}

void StrictJsonBuilder::key(const std::string& key) { key_ = key; }

void StrictJsonBuilder::close() {
    if (done_ || open_.empty()) return;
    open_.pop_back();
    if (open_.empty()) done_ = true;
}

}  // namespace kelvora::detail
