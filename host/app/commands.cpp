#include "app/commands.h"

#include <array>
#include <limits>
#include <map>
#include <optional>

#include "app/args_reader.h"
#include "app/calendar_export.h"
#include "app/config.h"
#include "app/login_item.h"
#include "app/look.h"
#include "app/menus.h"
#include "app/personal_events.h"
#include "app/reminders.h"
#include "app/placement.h"
#include "app/secondary_windows.h"
#include "app/settings_record.h"
#include "app/settings_store.h"

namespace kelvora {
namespace {

using detail::ArgsSax;
using detail::ArgValue;

// The argument object of one call, checked key by key in the order the
// command takes them; the first broken rule is the rejection.
class Args {
public:
    Args(std::string command, ArgsSax&& sax)
        : command_(std::move(command)), values_(std::move(sax.values)) {}

    Result<uint32_t> whole_number(const std::string& key) {
        auto value = required(key);
        if (!value) return fail(value.error());
        const ArgValue& v = *value.value();
        if (v.kind == ArgValue::Kind::whole && v.whole <= std::numeric_limits<uint32_t>::max())
            return static_cast<uint32_t>(v.whole);
        return invalid(
            key, std::string(detail::whole_number_expectation) + ", got " + ArgsSax::describe(v));
    }

    Result<bool> boolean(const std::string& key) {
        auto value = required(key);
        if (!value) return fail(value.error());
        const ArgValue& v = *value.value();
        if (v.kind == ArgValue::Kind::boolean) return v.boolean;
        return invalid(key, "expected true or false, got " + ArgsSax::describe(v));
    }

    Result<std::string> text(const std::string& key) {
        auto value = required(key);
        if (!value) return fail(value.error());
        const ArgValue& v = *value.value();
        if (v.kind == ArgValue::Kind::string) return v.text;
        return invalid(key, "expected a string, got " + ArgsSax::describe(v));
    }

    // A required string that `problem` accepts (nullopt: no problem).
    template <typename Check>
    Result<std::string> checked_text(const std::string& key, Check problem) {
        auto value = text(key);
        if (!value) return value;
        if (auto reason = problem(value.value())) return invalid(key, *reason);
        return value;
    }

    // Absent and null alike mean "not given".
    Result<std::optional<std::string>> optional_string(const std::string& key) {
        auto it = values_.find(key);
        if (it == values_.end() || it->second.count == 0) return std::optional<std::string>{};
        if (it->second.count > 1) return invalid(key, "given more than once");
        const ArgValue& v = it->second;
        if (v.kind == ArgValue::Kind::null) return std::optional<std::string>{};
        if (v.kind == ArgValue::Kind::string) return std::optional<std::string>{v.text};
        return invalid(key, "expected a string or null, got " + ArgsSax::describe(v));
    }

    Result<AppSettings> settings(const std::string& key) {
        auto value = required(key);
        if (!value) return fail(value.error());
        const ArgValue& v = *value.value();
        if (v.kind != ArgValue::Kind::object || !v.settings)
            return invalid(key, "expected a settings record object, got " + ArgsSax::describe(v));
        if (!v.settings->ok()) return invalid(key, v.settings->error());
        return v.settings->value();
    }

    // An object or list kept whole (`events`, `schedule`).
    Result<nlohmann::ordered_json> tree(const std::string& key) {
        auto value = required(key);
        if (!value) return fail(value.error());
        const ArgValue& v = *value.value();
        if (!v.tree) return invalid(key, "expected a list or object, got " + ArgsSax::describe(v));
        if (v.duplicate_key)
            return invalid(key, "the key \"" + *v.duplicate_key + "\" is given twice");
        return *v.tree;
    }

private:
    Result<const ArgValue*> required(const std::string& key) {
        auto it = values_.find(key);
        if (it == values_.end() || it->second.count == 0)
            return fail("command `" + command_ + "` missing required key `" + key + "`");
        if (it->second.count > 1) return invalid(key, "given more than once");
        return &it->second;
    }

    Failure invalid(const std::string& key, const std::string& reason) {
        return fail("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
    }

    std::string command_;
    std::map<std::string, ArgValue> values_;
};

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Reads the argument text; "" and "null" mean no arguments.
Result<Args> read_args(const std::string& command, const std::string& args_json,
                       const std::vector<std::string>& wanted) {
    ArgsSax sax(wanted);
    if (args_json.find('\0') != std::string::npos)
        return fail("invalid args for command `" + command + "`: the text holds a NUL byte");
    if (!blank(args_json)) {
        nlohmann::json::sax_parse(args_json.begin(), args_json.end(), &sax);
        if (auto kind = sax.top_kind(); kind && !sax.syntax_error)
            return fail("invalid args for command `" + command + "`: expected a JSON object, got " +
                        *kind);
        if (sax.syntax_error)
            return fail("invalid args for command `" + command + "`: " + *sax.syntax_error);
    }
    return Args(command, std::move(sax));
}

using Json = nlohmann::ordered_json;
using Handler = Result<Json> (*)(AppContext&, Args&, Window*);
// A command answered once something outside the call has happened (the
// person closed a dialog).
using AsyncHandler = void (*)(AppContext&, Args&, Window*, CommandAnswer);
// Reads a command's arguments without running it.
using Check = Status (*)(Args&);

Result<Json> done(const Status& status) {
    if (!status) return fail(status.error());
    return Json(nullptr);
}

struct WidgetSize {
    uint32_t width;
    uint32_t height;
};

Result<WidgetSize> widget_size(Args& a) {
    auto width = a.whole_number("width");
    if (!width) return fail(width.error());
    auto height = a.whole_number("height");
    if (!height) return fail(height.error());
    return WidgetSize{width.value(), height.value()};
}

struct Command {
    const char* name;
    std::vector<std::string> keys;  // in the order they are taken
    Handler run = nullptr;
    AsyncHandler start = nullptr;
    // Writes a file: the shell may let a later call take the place of a
    // waiting one (command_writes). `check` reads the arguments beforehand.
    bool writes = false;
    Check check = nullptr;
};

Status no_args(Args&) { return {}; }

template <typename T>
Status status_of(const Result<T>& result) {
    if (!result) return fail(result.error());
    return {};
}

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"get_app_settings",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             return Json(settings_to_json(get_app_settings(c)));
         }},
        {"take_settings_notice",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             // What happened to a preferences file read as broken, once; null
             // when there is nothing to tell.
             auto notice = take_settings_notice(c);
             return notice ? Json(*notice) : Json(nullptr);
         }},
        {"save_app_settings",
         {"settings"},
         [](AppContext& c, Args& a, Window*) -> Result<Json> {
             auto settings = a.settings("settings");
             if (!settings) return fail(settings.error());
             return done(save_app_settings(c, settings.value()));
         },
         nullptr,
         true,
         [](Args& a) { return status_of(a.settings("settings")); }},
        {"set_widget_size",
         {"width", "height"},
         [](AppContext& c, Args& a, Window*) -> Result<Json> {
             auto size = widget_size(a);
             if (!size) return fail(size.error());
             return done(set_widget_size(c, size->width, size->height));
         },
         nullptr,
         true,
         [](Args& a) { return status_of(widget_size(a)); }},
        {"set_widget_always_on_top",
         {"alwaysOnTop"},
         [](AppContext& c, Args& a, Window*) -> Result<Json> {
             auto on_top = a.boolean("alwaysOnTop");
             if (!on_top) return fail(on_top.error());
             return done(set_widget_always_on_top(c, on_top.value()));
         },
         nullptr,
         true,
         [](Args& a) { return status_of(a.boolean("alwaysOnTop")); }},
        {"restore_widget_position",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             return done(restore_widget_position(c));
         },
         nullptr,
         true,
         no_args},
        {"reset_widget_position",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             return done(reset_widget_position(c));
         },
         nullptr,
         true,
         no_args},
        {"snap_widget",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> { return done(snap_widget(c)); },
         nullptr,
         true,
         no_args},
        {"remember_widget_position",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             return done(remember_widget_position(c));
         },
         nullptr,
         true,
         no_args},
        {"show_widget_context_menu",
         {},
         [](AppContext& c, Args&, Window* sender) -> Result<Json> {
             return done(show_widget_context_menu(c, sender));
         }},
        {"is_autostart_enabled",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             auto enabled = is_autostart_enabled(c);
             if (!enabled) return fail(enabled.error());
             return Json(enabled.value());
         }},
        {"set_autostart",
         {"enable"},
         [](AppContext& c, Args& a, Window*) -> Result<Json> {
             auto enable = a.boolean("enable");
             if (!enable) return fail(enable.error());
             return done(set_autostart(c, enable.value()));
         },
         nullptr,
         true,
         [](Args& a) { return status_of(a.boolean("enable")); }},
        {"show_calendar_window",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             show_calendar_window(c);
             return Json(nullptr);
         }},
        {"show_settings_window",
         {"page"},
         [](AppContext& c, Args& a, Window*) -> Result<Json> {
             auto page = a.optional_string("page");
             if (!page) return fail(page.error());
             show_settings_window(c, page.value());
             return Json(nullptr);
         }},
        {"save_calendar_file",
         {"name", "text"},
         nullptr,
         [](AppContext& c, Args& a, Window* sender, CommandAnswer answer) {
             auto name = a.checked_text("name", calendar_export_name_problem);
             if (!name) return answer(fail(name.error()));
             auto text = a.checked_text("text", calendar_export_text_problem);
             if (!text) return answer(fail(text.error()));
             save_calendar_file(c, sender, name.value(), text.value(),
                                [answer](Result<bool> saved) {
                                    if (!saved) return answer(fail(saved.error()));
                                    answer(Json(saved.value()));
                                });
         }},
        {"set_tray_status",
         {"day", "tooltip"},
         [](AppContext& c, Args& a, Window* sender) -> Result<Json> {
             auto day = a.optional_string("day");
             if (!day) return fail(day.error());
             auto tooltip = a.text("tooltip");
             if (!tooltip) return fail(tooltip.error());
             return done(set_tray_status(c, sender, day.value(), tooltip.value()));
         }},
        {"get_desktop_look",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> { return desktop_look(c); }},
        {"get_personal_events",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> { return get_personal_events(c); }},
        {"save_personal_events",
         {"events"},
         [](AppContext& c, Args& a, Window*) -> Result<Json> {
             auto events = a.tree("events");
             if (!events) return fail(events.error());
             return done(save_personal_events(c, events.value()));
         },
         nullptr,
         true,
         [](Args& a) -> Status {
             auto events = a.tree("events");
             if (!events) return fail(events.error());
             return status_of(check_personal_events(events.value()));
         }},
        {"set_reminder_schedule",
         {"schedule"},
         [](AppContext& c, Args& a, Window*) -> Result<Json> {
             auto schedule = a.tree("schedule");
             if (!schedule) return fail(schedule.error());
             return done(set_reminder_schedule(c, schedule.value()));
         }},
        {"take_wanted_day",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             auto day = take_wanted_day(c);
             if (!day) return Json(nullptr);
             return Json{{"year", day->year}, {"month", day->month}, {"day", day->day}};
         }},
        {"get_reminder_status",
         {},
         nullptr,
         [](AppContext& c, Args&, Window*, CommandAnswer answer) {
             // Whether a notification service answers now: asked, not remembered.
             if (!c.reminders.service_status) return answer(Json{{"notifications", "unavailable"}});
             c.reminders.service_status([answer](const std::string& notifications) {
                 answer(Json{{"notifications", notifications}});
             });
         }},
        {"exit_app",
         {},
         [](AppContext& c, Args&, Window*) -> Result<Json> {
             c.shell.request_exit(0);
             return Json(nullptr);
         }},
    };
    return table;
}

const Command* find_command(const std::string& name) {
    for (const Command& command : commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

}  // namespace

void start_command(AppContext& context, const std::string& name, const std::string& args_json,
                   Window* sender, CommandAnswer answer) {
    const Command* command = find_command(name);
    if (command == nullptr) return answer(fail("unknown command `" + name + "`"));
    auto args = read_args(name, args_json, command->keys);
    if (!args) return answer(fail(args.error()));
    if (command->start) return command->start(context, args.value(), sender, std::move(answer));
    answer(command->run(context, args.value(), sender));
}

Result<nlohmann::ordered_json> run_command(AppContext& context, const std::string& name,
                                           const std::string& args_json, Window* sender) {
    std::optional<Result<Json>> answered;
    start_command(context, name, args_json, sender,
                  [&answered](Result<Json> result) { answered = std::move(result); });
    if (!answered) return fail("command `" + name + "` is answered later");
    return std::move(*answered);
}

bool command_writes(const std::string& name) {
    const Command* command = find_command(name);
    return command != nullptr && command->writes;
}

Status check_command_args(const std::string& name, const std::string& args_json) {
    const Command* command = find_command(name);
    if (command == nullptr) return fail("unknown command `" + name + "`");
    auto args = read_args(name, args_json, command->keys);
    if (!args) return fail(args.error());
    return command->check ? command->check(args.value()) : Status{};
}

}  // namespace kelvora
