// How long a hidden calendar or settings window keeps its page: ten minutes,
// unless the environment gives a whole number of milliseconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/config.h"

namespace kelvora {
namespace {

using std::chrono::milliseconds;

class ReleasePeriodVariable {
public:
    explicit ReleasePeriodVariable(const std::optional<std::string>& value) {
        if (const char* old = std::getenv(config::release_period_variable)) saved_ = old;
        if (value)
            setenv(config::release_period_variable, value->c_str(), 1);
        else
            unsetenv(config::release_period_variable);
    }
    ~ReleasePeriodVariable() {
        if (saved_)
            setenv(config::release_period_variable, saved_->c_str(), 1);
        else
            unsetenv(config::release_period_variable);
    }

private:
    std::optional<std::string> saved_;
};

TEST(ReleasePeriod, ReadsWholeMillisecondsAndElseTakesTenMinutes) {
    const milliseconds standard = std::chrono::minutes(10);
    const struct {
        std::optional<std::string> value;
        milliseconds expected;
    } cases[] = {
        {std::nullopt, standard}, {"", standard},    {"1500", milliseconds(1500)},
        {"0", milliseconds(0)},   {"-5", standard},  {"12s", standard},
        {" 100", standard},       {"1e3", standard}, {"99999999999999999999999", standard},
    };
    for (const auto& c : cases) {
        ReleasePeriodVariable variable(c.value);
        EXPECT_EQ(config::hidden_page_release_period(), c.expected) << c.value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace kelvora
