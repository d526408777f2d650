#include "app/args_reader.h"

namespace kelvora::detail {

bool ArgsSax::null() {
    if (in_tree()) {
        tree_->null();
        return after_tree();
    }
    if (nested()) {
        reader_->null();
        return after_nested();
    }
    return scalar([](ArgValue& v) { v.kind = ArgValue::Kind::null; });
}

bool ArgsSax::boolean(bool b) {
    if (in_tree()) {
        tree_->boolean(b);
        return after_tree();
    }
    if (nested()) {
        reader_->boolean(b);
        return after_nested();
    }
    return scalar([&](ArgValue& v) {
        v.kind = ArgValue::Kind::boolean;
        v.boolean = b;
    });
}

bool ArgsSax::number_integer(std::int64_t n) {
    if (in_tree()) {
        tree_->number_integer(n);
        return after_tree();
    }
    if (nested()) {
        reader_->number_integer(n);
        return after_nested();
    }
    return scalar([&](ArgValue& v) {
        v.kind = ArgValue::Kind::negative;
        v.text = describe_number_integer(n);
    });
}

bool ArgsSax::number_unsigned(std::uint64_t n) {
    if (in_tree()) {
        tree_->number_unsigned(n);
        return after_tree();
    }
    if (nested()) {
        reader_->number_unsigned(n);
        return after_nested();
    }
    return scalar([&](ArgValue& v) {
        v.kind = ArgValue::Kind::whole;
        v.whole = n;
        v.text = describe_number_unsigned(n);
    });
}

bool ArgsSax::number_float(double n, const std::string& raw) {
    if (in_tree()) {
        tree_->number_float(n);
        return after_tree();
    }
    if (nested()) {
        reader_->number_float(raw);
        return after_nested();
    }
    return scalar([&](ArgValue& v) {
        v.kind = ArgValue::Kind::other_number;
        v.text = describe_number_float(raw);
    });
}

bool ArgsSax::string(std::string& s) {
    if (in_tree()) {
        tree_->string(s);
        return after_tree();
    }
    if (nested()) {
        reader_->string(s);
        return after_nested();
    }
    return scalar([&](ArgValue& v) {
        v.kind = ArgValue::Kind::string;
        v.text = s;
    });
}

bool ArgsSax::start_object(std::size_t) {
    if (in_tree()) {
        tree_->start_object();
        return after_tree();
    }
    if (nested()) {
        reader_->start_object();
        return after_nested();
    }
    if (depth_ == 0) {
        top_is_object_ = true;
        ++depth_;
        return true;
    }
    if (depth_ == 1 && capture_ && start_tree(ArgValue::Kind::object)) return true;
    if (depth_ == 1 && capture_) {
        capture_->kind = ArgValue::Kind::object;
        if (current_key_ == "settings") {
            reader_.emplace();
            reader_done_ = false;
            reader_->start_object();
            capture_ = nullptr;
            return true;  // the reader follows the nesting from here
        }
    }
    capture_ = nullptr;
    ++depth_;
    return true;
}

bool ArgsSax::key(std::string& k) {
    if (in_tree()) {
        tree_->key(k);
        return after_tree();
    }
    if (nested()) {
        reader_->key(k);
        return after_nested();
    }
    if (depth_ != 1) return true;
    current_key_ = k;
    capture_ = nullptr;
    for (const auto& name : wanted_) {
        if (name == k) {
            ArgValue& v = values[k];
            ++v.count;
            capture_ = &v;
        }
    }
    return true;
}

bool ArgsSax::end_object() {
    if (in_tree()) {
        tree_->end_object();
        return after_tree();
    }
    if (nested()) {
        reader_->end_object();
        return after_nested();
    }
    --depth_;
    return true;
}

bool ArgsSax::start_array(std::size_t) {
    if (in_tree()) {
        tree_->start_array();
        return after_tree();
    }
    if (nested()) {
        reader_->start_array();
        return after_nested();
    }
    if (depth_ == 0) {
        top_kind_ = "an array";
        return false;
    }
    if (depth_ == 1 && capture_ && start_tree(ArgValue::Kind::array)) return true;
    if (depth_ == 1 && capture_) capture_->kind = ArgValue::Kind::array;
    capture_ = nullptr;
    ++depth_;
    return true;
}

bool ArgsSax::end_array() {
    if (in_tree()) {
        tree_->end_array();
        return after_tree();
    }
    if (nested()) {
        reader_->end_array();
        return after_nested();
    }
    --depth_;
    return true;
}

bool ArgsSax::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    syntax_error = parse_error_text(ex);
    return false;
}

std::optional<std::string> ArgsSax::top_kind() const {
    if (top_is_object_ || top_is_null) return std::nullopt;
    return top_kind_.empty() ? std::optional<std::string>("nothing") : top_kind_;
}

bool ArgsSax::after_nested() {
    if (reader_->done()) {
        reader_done_ = true;
        values["settings"].settings = reader_->result();
    }
    return true;
}

// The values of these keys are kept whole, as a tree.
bool ArgsSax::start_tree(ArgValue::Kind kind) {
    if (current_key_ != "events" && current_key_ != "schedule") return false;
    capture_->kind = kind;
    tree_.emplace();
    tree_value_ = capture_;
    capture_ = nullptr;
    if (kind == ArgValue::Kind::object)
        tree_->start_object();
    else
        tree_->start_array();
    return true;
}

bool ArgsSax::after_tree() {
    if (tree_->done()) {
        tree_value_->duplicate_key = tree_->duplicate_key();
        tree_value_->tree = tree_->take();
        tree_.reset();
        tree_value_ = nullptr;
    }
    return true;
}

template <typename Set>
bool ArgsSax::scalar(Set set) {
    if (depth_ == 0) {
        // A scalar where the argument object belongs.
        ArgValue probe;
        set(probe);
        if (probe.kind == ArgValue::Kind::null) {
            top_is_null = true;
            return true;
        }
        top_kind_ = describe(probe);
        return false;
    }
    if (depth_ == 1 && capture_) set(*capture_);
    capture_ = nullptr;
    return true;
}

std::string ArgsSax::describe(const ArgValue& v) {
    switch (v.kind) {
        case ArgValue::Kind::null: return "null";
        case ArgValue::Kind::boolean: return v.boolean ? "true" : "false";
        case ArgValue::Kind::whole:
        case ArgValue::Kind::negative:
        case ArgValue::Kind::other_number: return v.text;
        case ArgValue::Kind::string: return describe_string(v.text);
        case ArgValue::Kind::object: return "an object";
        case ArgValue::Kind::array: return "an array";
    }
    return "";
}

}  // namespace kelvora::detail
