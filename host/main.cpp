// Process entry: assemble the configuration, start the shell with its three
// windows, run the setup procedure, then the event loop until an exit request.
#include <QApplication>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

#include "app/commands.h"
#include "app/config.h"
#include "app/look.h"
#include "app/menus.h"
#include "app/placement.h"
#include "app/secondary_windows.h"
#include "app/settings_store.h"
#include "app/remote_debugging.h"
#include "core/log.h"
#include "platform/log_file.h"
#include "platform/platform.h"
#include "reminder_driver.h"
#include "shell/qt_shell.h"
#include "shell/scheme_handler.h"
#include "shell/single_instance.h"

namespace {

int startup_failed(const std::string& text) {
    std::fprintf(stderr, "error while running Kelvora: %s\n", text.c_str());
    return 101;
}

// The terminal gets only the start-up failure line; a fatal message from Qt
// (no display, no platform plugin) is such a failure. Qt's warnings go to the
// trace of failures.
void discard_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fflush(stdout);
        std::_Exit(startup_failed(message.simplified().toStdString()));
    }
    // What every start on a desktop without GL or a runtime folder says, and
    // the DevTools notice of test runs, are not failures.
    static const char* const expected[] = {
        "Cannot create platform OpenGL context", "No suitable graphics backend found",
        "XDG_RUNTIME_DIR not set", "Remote debugging server started"};
    for (const char* text : expected) {
        if (message.contains(QLatin1String(text))) return;
    }
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        kelvora::log_problem(
            type == QtCriticalMsg ? kelvora::LogLevel::error : kelvora::LogLevel::warning, "qt",
            message.toStdString());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace kelvora;

    // Warnings and errors of every layer, kept under the state folder.
    std::unique_ptr<platform::LogFile> log_file;
    if (auto state = platform::app_state_folder(config::app_identifier)) {
        log_file = std::make_unique<platform::LogFile>(*state);
        set_log_sink([&log_file](LogLevel level, std::string_view where, std::string_view text) {
            log_file->write(level, where, text);
        });
    }
    qInstallMessageHandler(discard_messages);
    platform::choose_window_system();
    platform::tune_allocator();
    register_app_scheme();
    QCoreApplication::setApplicationName(QString::fromUtf8(config::product_name));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(config::version));
    // Ties the windows to the installed desktop entry (the app id on Wayland).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(config::app_identifier));

    // The command line is not read; these are the web engine's own settings,
    // chosen for a program that stays on the desktop all day (bench/README.md
    // has the figures): the three pages share one origin, so one renderer
    // process serves them all instead of one process each. The engine of Qt
    // 6.4 applies Chromium switches from its own variable (the same switches
    // on the argument list left three renderers), so they go there, after any
    // the user set. The engine starts the processes it runs without a sandbox
    // directly rather than keeping a second zygote process for them.
    QByteArray engine_switches = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    engine_switches += " --log-level=3 --process-per-site --no-unsandboxed-zygote";
    // JavaScript runs as bytecode only, without the engine's compilers: the
    // optimising compiler's code and data cost the renderer some 5 MB all day,
    // and the pages' scripts are small (a month of the calendar renders within
    // a frame either way; bench/README.md). The calendar page asks for a
    // collection once paging stops (the engine would keep the old months'
    // garbage); --expose-gc only gives it gc(). The engine reads the quoted
    // value as one switch. A user's own V8 switches stand.
    if (!engine_switches.contains("--js-flags"))
        engine_switches += " --js-flags=\"--expose-gc --jitless --no-expose-wasm\"";
    // The DevTools port drives the program without asking: loopback only.
    engine_switches =
        QByteArray::fromStdString(loopback_debugging_flags(engine_switches.toStdString()));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engine_switches.trimmed());
    if (qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING") &&
        !loopback_remote_debugging(qgetenv("QTWEBENGINE_REMOTE_DEBUGGING").toStdString()))
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    // The web views draw through Qt Quick; its software scene graph resizes a
    // view in about half the time of the OpenGL one (a resize-grip drag sends
    // one resize per pointer move) and needs less memory. A user's own choice
    // of back end stays.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // Nothing the views draw needs OpenGL, so on X11 Qt loads none: Mesa's
    // software rasteriser and its compiler (some 35 MB of the main process)
    // stay out. Unless the user chose a GL integration.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The engine reads Chromium switches from the argument list too.
    std::vector<std::string> switches(argv + std::min(argc, 1), argv + argc);
    switches = loopback_debugging_switches(std::move(switches));
    std::vector<char*> arguments(argv, argv + std::min(argc, 1));
    for (auto& argument : switches) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    int argument_count = static_cast<int>(arguments.size()) - 1;

    QApplication application(argument_count, arguments.data());
    // The widget may be destroyed while the program lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // One program per session and preferences folder: a start while one runs
    // hands over to it and ends here (the login item and the menu entry both
    // start the program).
    auto folder = platform::app_data_folder(config::app_identifier);
    QString instance_key = folder ? QString::fromStdString(folder->string())
                                  : QString::fromUtf8(config::app_identifier);
    instance_key += QLatin1Char('\n') + QGuiApplication::platformName() + QLatin1Char('\n') +
                    qEnvironmentVariable("WAYLAND_DISPLAY") + QLatin1Char('\n') +
                    qEnvironmentVariable("DISPLAY");
    SingleInstance instance(instance_key);
    if (instance.hand_over_or_serve()) return 0;

    auto executable = platform::executable_path();
    platform::SystemAutostart autostart(
        config::product_name,
        executable ? executable.value()
                   : std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()));

    AppContext* context = nullptr;
    ShellHandlers handlers;
    handlers.command = [&context](const std::string& name, const std::string& args, Window* sender,
                                  ShellHandlers::Answer answer) {
        start_command(*context, name, args, sender, std::move(answer));
    };
    handlers.writes = [](const std::string& name) { return command_writes(name); };
    handlers.check_args = [](const std::string& name, const std::string& args) {
        return check_command_args(name, args);
    };
    handlers.menu_item = [&context](const std::string& id, std::optional<bool> checked) {
        handle_menu_item(*context, id, checked);
    };
    handlers.tray_menu_opening = [&context] { refresh_tray_menu(*context); };
    handlers.tray_event = [&context](const TrayEvent& event) {
        handle_tray_event(*context, event);
    };
    handlers.close_requested = [&context](Window& window) {
        return handle_close_request(*context, window);
    };
    handlers.desktop_look_changed = [&context] {
        if (context != nullptr) desktop_look_changed(*context);
    };

    auto shell = std::make_unique<QtShell>(std::move(handlers), config::portfolio_url,
                                           page_constants().dump());
    AppContext app_context{*shell, autostart,
                           [] { return platform::app_data_folder(config::app_identifier); }};
    context = &app_context;
    instance.on_later_start([&context] { handle_later_start(*context); });

    // One read of the preferences serves the start: the widget is sized and
    // placed before it is first shown, and the pages take the text size.
    const StoredSettings stored = read_settings(app_context);
    const auto place_widget = [&app_context, &stored](Window& window) {
        if (window.label() != config::main_label) return;
        if (auto placed = restore_widget_position_from(app_context, stored); !placed) {
            log_problem(LogLevel::warning, "widget",
                        "could not place the widget at start: " + placed.error());
        }
    };
    if (auto started = shell->start(config::window_definitions(), place_widget); !started) {
        shell.reset();
        return startup_failed(started.error());
    }
    apply_text_scale(app_context, stored.record.settings);
    ReminderDriver reminders(app_context);
    // The engine serves the widget's page from the event loop: the tray (and
    // drawing its day number), the window icons and the reminders (which may
    // need the tray's balloon) come once the widget has shown its date and
    // reported it for the tray (bench/README.md).
    shell->after_first_tray_report([&] {
        if (auto tray = setup_tray(app_context); !tray) {
            startup_failed(tray.error());
            QCoreApplication::exit(101);
            return;
        }
        shell->set_window_icons();
        reminders.start(shell->tray_icon());
    });

    const int code = QApplication::exec();
    shell.reset();
    set_log_sink({});
    return code;
}
