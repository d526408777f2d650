#include "shell/qt_shell.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

#include <cmath>

#include "shell/assets.h"
#include "shell/scheme_handler.h"
#include "shell/web_view.h"
#include "shell/x11.h"

namespace kelvora {
namespace {

int32_t to_physical(double logical, double scale) {
    return static_cast<int32_t>(std::lround(logical * scale));
}

std::optional<QIcon> window_icon_image() {
    const assets::PackedFile* file = assets::find_resource("window-icon.png");
    if (file == nullptr) return std::nullopt;
    auto bytes = assets::decompress(*file);
    if (!bytes) return std::nullopt;
    QPixmap pixmap;
    if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                             static_cast<uint>(bytes->size()), "PNG")) {
        return std::nullopt;
    }
    return QIcon(pixmap);
}

QString random_token() {
    QString token;
    for (int i = 0; i < 4; ++i) {
        token += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
    }
    return token;
}

QString bridge_script(const QString& token) {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channel.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channel.readAll());
    if (const assets::PackedFile* bridge = assets::find_resource("bridge.js")) {
        if (auto text = assets::decompress(*bridge)) {
            source += QLatin1Char('\n') + QString::fromStdString(*text).replace(
                                              QStringLiteral("@BRIDGE_TOKEN@"), token);
        }
    }
    return source;
}

// Qt reads '&' as a mnemonic marker; menu texts are shown as written.
QString menu_text(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

Monitor monitor_of(const QScreen* screen) {
    const double scale = screen->devicePixelRatio();
    const QRect area = screen->availableGeometry();
    return Monitor{Rect{to_physical(area.x(), scale), to_physical(area.y(), scale),
                        to_physical(area.width(), scale), to_physical(area.height(), scale)},
                   scale};
}

QtWindow::QtWindow(QtShell& shell, std::string label, WebView* view)
    : shell_(shell), label_(std::move(label)), view_(view) {}

#define KELVORA_REQUIRE_VIEW() \
    if (view_.isNull()) return fail("window `" + label_ + "` no longer exists")

Result<bool> QtWindow::is_visible() {
    KELVORA_REQUIRE_VIEW();
    return view_->isVisible();
}

Status QtWindow::show() {
    KELVORA_REQUIRE_VIEW();
    if (view_->definition().skip_taskbar) {
        view_->winId();
        x11::skip_taskbar(view_);
    }
    view_->show();
    if (view_->definition().skip_taskbar) x11::skip_taskbar(view_);
    return {};
}

Status QtWindow::hide() {
    KELVORA_REQUIRE_VIEW();
    view_->hide();
    return {};
}

Status QtWindow::set_focus() {
    KELVORA_REQUIRE_VIEW();
    view_->raise();
    view_->activateWindow();
    return {};
}

Status QtWindow::unminimize() {
    KELVORA_REQUIRE_VIEW();
    if (view_->windowState() & Qt::WindowMinimized) {
        view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
    }
    return {};
}

Status QtWindow::set_always_on_top(bool on_top) {
    KELVORA_REQUIRE_VIEW();
    Qt::WindowFlags flags = view_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on_top);
    if (flags == view_->windowFlags()) return {};
    // QWidget::setWindowFlags would unmap and remap the window; the platform
    // window can change its stacking state in place.
    view_->overrideWindowFlags(flags);
    if (QWindow* handle = view_->windowHandle()) handle->setFlags(flags);
    return {};
}

Status QtWindow::set_size(uint32_t width, uint32_t height) {
    KELVORA_REQUIRE_VIEW();
    const auto clamp = [](uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, QWIDGETSIZE_MAX)); };
    view_->resize(clamp(width), clamp(height));
    return {};
}

Result<Point> QtWindow::outer_position() {
    KELVORA_REQUIRE_VIEW();
    const double scale = view_->devicePixelRatioF();
    const QPoint position = view_->frameGeometry().topLeft();
    return Point{to_physical(position.x(), scale), to_physical(position.y(), scale)};
}

Result<Size> QtWindow::outer_size() {
    KELVORA_REQUIRE_VIEW();
    const double scale = view_->devicePixelRatioF();
    const QSize size = view_->frameGeometry().size();
    return Size{to_physical(size.width(), scale), to_physical(size.height(), scale)};
}

Status QtWindow::set_outer_position(Point position) {
    KELVORA_REQUIRE_VIEW();
    const double scale = view_->devicePixelRatioF();
    view_->move(static_cast<int>(std::lround(position.x / scale)),
                static_cast<int>(std::lround(position.y / scale)));
    return {};
}

Result<double> QtWindow::scale_factor() {
    KELVORA_REQUIRE_VIEW();
    return view_->devicePixelRatioF();
}

Result<std::optional<Monitor>> QtWindow::current_monitor() {
    KELVORA_REQUIRE_VIEW();
    const QScreen* screen = view_->screen();
    if (screen == nullptr) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_of(screen)};
}

Status QtWindow::set_icon() {
    KELVORA_REQUIRE_VIEW();
    auto icon = window_icon_image();
    if (!icon) return fail("the window icon image cannot be decoded");
    view_->setWindowIcon(*icon);
    return {};
}

#undef KELVORA_REQUIRE_VIEW

QtShell::QtShell(ShellHandlers handlers)
    : handlers_(std::move(handlers)), bridge_token_(random_token()) {
    // An in-memory profile: nothing of the pages is written to disk.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->installUrlSchemeHandler(app_scheme, new SchemeHandler(profile_));

    QWebEngineScript script;
    script.setName(QStringLiteral("kelvora-bridge"));
    script.setSourceCode(bridge_script(bridge_token_));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile_->scripts()->insert(script);
}

QtShell::~QtShell() {
    tray_menu_.reset();
    for (auto& [label, window] : windows_) delete window->view();
    windows_.clear();
}

Status QtShell::start(const std::vector<WindowDefinition>& definitions) {
    for (const auto& definition : definitions) {
        auto created = create_window(definition);
        if (!created) return fail(created.error());
    }
    return {};
}

void QtShell::set_window_icons() {
    for (auto& [label, window] : windows_) (void)window->set_icon();
}

Window* QtShell::find_window(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->view() == nullptr) return nullptr;
    return it->second.get();
}

QtWindow* QtShell::window_for(WebView* view) {
    for (auto& [label, window] : windows_) {
        if (window->view() == view) return window.get();
    }
    return nullptr;
}

void QtShell::window_destroyed(WebView* view) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second->view() == view) {
            windows_.erase(it);
            return;
        }
    }
}

bool QtShell::close_requested(WebView* view) {
    QtWindow* window = window_for(view);
    if (window == nullptr || !handlers_.close_requested) return false;
    return handlers_.close_requested(*window);
}

void QtShell::queue_widget_size(Bridge* bridge, int id, const std::string& args, WebView* sender) {
    // A call with broken arguments is answered at once; it replaces nothing.
    if (handlers_.check_widget_size) {
        if (auto checked = handlers_.check_widget_size(args); !checked) {
            emit bridge->reply(id, false, QString::fromStdString(checked.error()));
            return;
        }
    }
    size_callers_.push_back({bridge, id});
    size_args_ = args;
    size_sender_ = sender;
    if (size_posted_) {
        size_arrived_since_post_ = true;
        return;
    }
    size_posted_ = true;
    size_arrived_since_post_ = false;
    size_first_turn_ = true;
    size_waiting_.start();
    QMetaObject::invokeMethod(this, &QtShell::apply_widget_size, Qt::QueuedConnection);
}

void QtShell::apply_widget_size() {
    // The engine hands over one message per turn of the event loop, queued
    // behind this call. So wait one turn, and more while calls keep arriving,
    // so that only the newest size is applied; for one frame at most, so a
    // steady stream cannot hold the window back.
    if ((size_first_turn_ || size_arrived_since_post_) && size_waiting_.elapsed() < 16) {
        size_first_turn_ = false;
        size_arrived_since_post_ = false;
        QMetaObject::invokeMethod(this, &QtShell::apply_widget_size, Qt::QueuedConnection);
        return;
    }
    size_posted_ = false;
    const std::vector<SizeCaller> callers = std::exchange(size_callers_, {});
    const std::string args = std::exchange(size_args_, {});
    QtWindow* window = size_sender_ ? window_for(size_sender_) : nullptr;
    bool ok = false;
    QString text;
    try {
        auto result = handlers_.command("set_widget_size", args, window);
        ok = result.ok();
        text = ok ? QString::fromStdString(result.value().dump())
                  : QString::fromStdString(result.error());
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    }
    for (const SizeCaller& caller : callers) {
        if (caller.bridge) emit caller.bridge->reply(caller.id, ok, text);
    }
}

Result<std::optional<Monitor>> QtShell::primary_monitor() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_of(screen)};
}

Result<Window*> QtShell::create_window(const WindowDefinition& definition) {
    if (windows_.count(definition.label) != 0) {
        return fail("a window labelled `" + definition.label + "` already exists");
    }
    auto* view = new WebView(*this, profile_, definition);
    auto window = std::make_unique<QtWindow>(*this, definition.label, view);
    QtWindow* result = window.get();
    windows_[definition.label] = std::move(window);

    if (definition.centered) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), view->size());
            frame.moveCenter(screen->availableGeometry().center());
            view->move(frame.topLeft());
        }
    }
    if (definition.visible) {
        (void)result->show();
        if (definition.focus) (void)result->set_focus();
    }
    return static_cast<Window*>(result);
}

Status QtShell::broadcast(const std::string& event, const nlohmann::ordered_json& payload) {
    const QString name = QString::fromStdString(event);
    const QString text = QString::fromStdString(
        payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    for (auto& [label, window] : windows_) {
        if (WebView* view = window->view()) view->send_event(name, text);
    }
    return {};
}

QMenu* QtShell::build_menu(const std::vector<MenuEntry>& entries, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const auto& entry : entries) {
        if (entry.kind == MenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(menu_text(entry.text));
        action->setObjectName(QString::fromStdString(entry.id));
        if (entry.kind == MenuEntry::Kind::check) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        const std::string id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (handlers_.menu_item) handlers_.menu_item(id);
        });
    }
    return menu;
}

Status QtShell::popup_menu(Window& window, const std::vector<MenuEntry>& entries) {
    auto* qt_window = dynamic_cast<QtWindow*>(&window);
    if (qt_window == nullptr || qt_window->view() == nullptr) {
        return fail("the menu has no window to open over");
    }
    QMenu* menu = build_menu(entries, qt_window->view());
    menu->setObjectName(QStringLiteral("kelvora-context-menu"));
    menu->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    // One menu per pop-up: released once it closes, chosen or dismissed.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(QCursor::pos());
    return {};
}

Status QtShell::create_tray(const std::string& tooltip, const std::vector<MenuEntry>& entries) {
    tray_menu_.reset(build_menu(entries, nullptr));
    tray_menu_->setObjectName(QStringLiteral("kelvora-tray-menu"));
    tray_ = new QSystemTrayIcon(this);
    if (auto icon = window_icon_image()) tray_->setIcon(*icon);
    else if (!QApplication::windowIcon().isNull()) tray_->setIcon(QApplication::windowIcon());
    tray_->setToolTip(QString::fromStdString(tooltip));
    tray_->setContextMenu(tray_menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!handlers_.tray_event) return;
                TrayEvent event;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    event = {TrayEvent::Kind::click, MouseButton::left, ButtonState::up};
                    break;
                case QSystemTrayIcon::DoubleClick:
                    event = {TrayEvent::Kind::double_click, MouseButton::left, ButtonState::up};
                    break;
                case QSystemTrayIcon::MiddleClick:
                    event = {TrayEvent::Kind::click, MouseButton::middle, ButtonState::up};
                    break;
                case QSystemTrayIcon::Context:
                    event = {TrayEvent::Kind::click, MouseButton::right, ButtonState::up};
                    break;
                default:
                    return;
                }
                handlers_.tray_event(event);
            });
    // Without a notification area the icon simply stays invisible; the
    // widget's context menu still offers every action.
    tray_->show();
    return {};
}

void QtShell::request_exit(int code) {
    // Leave the event loop after the current call has answered.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

}  // namespace kelvora
