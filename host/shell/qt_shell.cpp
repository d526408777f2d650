#include "shell/qt_shell.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "shell/assets.h"
#include "shell/desktop_look.h"
#include "shell/scheme_handler.h"
#include "shell/tray_day_icon.h"
#include "shell/tray_menu_dbus.h"
#include "shell/web_view.h"
#include "platform/x11.h"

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

// A JSON text as the body of a single-quoted script string.
QString single_quoted(QString json) {
    return json.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

QString bridge_script(const QString& token, const QString& page_constants) {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channel.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channel.readAll());
    if (const assets::PackedFile* bridge = assets::find_resource("bridge.js")) {
        if (auto text = assets::decompress(*bridge)) {
            // The schemes and the refusal text, and the page constants,
            // travel as JSON strings the script parses.
            QJsonArray schemes;
            for (const QString& scheme : external_schemes()) schemes.append(scheme + ':');
            const QJsonObject external{
                {QStringLiteral("schemes"), schemes},
                {QStringLiteral("refusal"), scheme_refusal(QStringLiteral("{scheme}"))}};
            source +=
                QLatin1Char('\n') +
                QString::fromStdString(*text)
                    .replace(QStringLiteral("@BRIDGE_TOKEN@"), token)
                    .replace(QStringLiteral("@EXTERNAL_URLS@"),
                             single_quoted(QString::fromUtf8(
                                 QJsonDocument(external).toJson(QJsonDocument::Compact))))
                    .replace(QStringLiteral("@PAGE_CONSTANTS@"), single_quoted(page_constants));
        }
    }
    return source;
}

// Qt reads '&' as a mnemonic marker; menu texts are shown as written.
QString menu_text(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The frame a window manager puts around a decorated window, before the
// window has one to measure: a title bar and thin borders, in logical pixels.
const QMargins assumed_frame(8, 40, 8, 8);

QScreen* screen_under(const QWidget* view) {
    // A window whose monitor went away may sit on no screen at all.
    const QPoint centre = view->frameGeometry().center();
    if (QScreen* screen = QGuiApplication::screenAt(centre)) return screen;
    return QGuiApplication::primaryScreen();
}

// The window manager's frame around a window, as Qt knows it: none while the
// window is unmapped (Qt forgets it then).
QMargins frame_of(const QWidget* view) {
    const QRect inner = view->geometry();
    const QRect framed = view->frameGeometry();
    return QMargins(inner.left() - framed.left(), inner.top() - framed.top(),
                    framed.right() - inner.right(), framed.bottom() - inner.bottom());
}

}  // namespace

// Keeps a decorated window inside the work area of its monitor: neither its
// size nor its minimum larger than the area less the frame (the pages scroll
// or wrap), and its frame within the area. At 200 % on a 1080-pixel screen the
// calendar's own minimum is taller than the screen.
void fit_into_work_area(WebView* view, QMargins known_frame) {
    const QScreen* screen = screen_under(view);
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // None measured: the window is not mapped.
    const QMargins measured = frame_of(view);
    const QMargins frame = !measured.isNull()     ? measured
                           : known_frame.isNull() ? assumed_frame
                                                  : known_frame;
    const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                     std::max(1, area.height() - frame.top() - frame.bottom()));
    const WindowDefinition& definition = view->definition();
    if (definition.min_size) {
        view->setMinimumSize(
            QSize(definition.min_size->width, definition.min_size->height).boundedTo(room));
    }
    view->setMaximumSize(room);
    // Room again for the size the window was made for, once a larger screen is back.
    QSize size = view->size();
    if (!view->isVisible()) size = size.expandedTo(QSize(definition.width, definition.height));
    view->resize(size.boundedTo(room));

    const QSize outer = view->size().grownBy(frame);
    QPoint top_left = view->frameGeometry().topLeft();
    top_left.setX(std::clamp(top_left.x(), area.left(), area.right() + 1 - outer.width()));
    top_left.setY(std::clamp(top_left.y(), area.top(), area.bottom() + 1 - outer.height()));
    if (top_left == view->frameGeometry().topLeft()) return;
    // Qt knows no frame for a window that is not mapped and takes the
    // position it is given for the window's own: it gets the place inside
    // the frame, or the frame would end up off the area by its own width.
    view->move(measured.isNull() ? top_left + QPoint(frame.left(), frame.top()) : top_left);
}

Monitor monitor_of(const QScreen* screen) {
    const double scale = screen->devicePixelRatio();
    const auto rect = [](const QRect& r) { return Rect{r.x(), r.y(), r.width(), r.height()}; };
    if (auto native = x11::native_monitor(screen)) {
        return Monitor{rect(native->work_area), scale, rect(native->bounds)};
    }
    // Qt keeps a monitor's origin in physical pixels and scales the rest
    // from there.
    const QPoint origin = screen->geometry().topLeft();
    const auto physical = [&](const QRect& r) {
        return Rect{origin.x() + to_physical(r.x() - origin.x(), scale),
                    origin.y() + to_physical(r.y() - origin.y(), scale),
                    to_physical(r.width(), scale), to_physical(r.height(), scale)};
    };
    return Monitor{physical(screen->availableGeometry()), scale, physical(screen->geometry())};
}

// The monitor whose whole rectangle holds a physical point, if any.
const QScreen* screen_holding(QPoint physical) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        auto monitor = x11::native_monitor(screen);
        if ((monitor ? monitor->bounds : screen->geometry()).contains(physical)) return screen;
    }
    return nullptr;
}

// The logical position Qt takes for a physical place: scaled by the monitor
// that holds it, from that monitor's origin (which Qt keeps in physical
// pixels). A place on no monitor is scaled as the window is now.
QPoint logical_place(Point place, double window_scale) {
    const QScreen* screen = screen_holding(QPoint(place.x, place.y));
    const double scale = screen ? screen->devicePixelRatio() : window_scale;
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    return QPoint(origin.x() + static_cast<int>(std::lround((place.x - origin.x()) / scale)),
                  origin.y() + static_cast<int>(std::lround((place.y - origin.y()) / scale)));
}

// How long a window waits for its page before it shows anyway: a window is
// shown with its page drawn rather than empty first (or, shown again, than
// as it was when hidden), but never held back for long by a slow page. On a
// busy machine a page takes most of a second to draw.
constexpr int page_wait_ms = 1000;

QtWindow::QtWindow(QtShell& shell, std::string label, WebView* view)
    : shell_(shell), label_(std::move(label)), view_(view) {
    if (const auto period = view->definition().release_page_after) {
        release_timer_ = new QTimer(view);
        release_timer_->setSingleShot(true);
        release_timer_->setTimerType(Qt::VeryCoarseTimer);
        release_timer_->setInterval(static_cast<int>(std::min<std::chrono::milliseconds::rep>(
            std::max<std::chrono::milliseconds::rep>(period->count(), 0),
            std::numeric_limits<int>::max())));
        QPointer<WebView> guarded = view;
        QObject::connect(release_timer_, &QTimer::timeout, view, [guarded, &shell] {
            QtWindow* window = shell.window_for(guarded);
            if (window == nullptr || guarded->isVisible() || window->show_pending_) return;
            guarded->release_page();
            // With it goes the native window and the backing store it shares
            // with the X server: a whole image of the window, all day, for a
            // window the person may not open again. The place it had goes
            // with the next show (place_on_show_).
            guarded->release_native_window();
            // The released document and its script objects are garbage of the
            // renderer the widget's page shares; the engine would keep them
            // until its heap grows a good deal, which an idle widget never
            // makes it do. Once the old page is gone, one collection.
            QTimer::singleShot(1000, &shell, [&shell] { shell.collect_garbage(); });
        });
    }
}

#define KELVORA_REQUIRE_VIEW() \
    if (view_.isNull()) return fail("window `" + label_ + "` no longer exists")

Result<bool> QtWindow::is_visible() {
    KELVORA_REQUIRE_VIEW();
    return view_->isVisible() || show_pending_;
}

Status QtWindow::show() {
    KELVORA_REQUIRE_VIEW();
    if (release_timer_) release_timer_->stop();
    view_->load_page();
    // An opaque window whose page is still loading would show its empty
    // background first: it comes up once the page has loaded.
    if (!view_->definition().transparent && !view_->isVisible() && !view_->page_loaded()) {
        if (std::exchange(show_pending_, true)) return {};
        QPointer<WebView> guarded = view_.data();
        QtShell* shell = &shell_;
        const auto finish = [guarded, shell] {
            if (QtWindow* window = shell->window_for(guarded)) window->finish_show();
        };
        QObject::connect(view_, &WebView::page_load_finished, view_, finish,
                         Qt::SingleShotConnection);
        QTimer::singleShot(page_wait_ms, view_, finish);
        return {};
    }
    return show_now();
}

void QtWindow::finish_show() {
    if (!std::exchange(show_pending_, false)) return;
    (void)show_now();
    if (std::exchange(focus_pending_, false)) (void)set_focus();
}

Status QtWindow::show_now() {
    KELVORA_REQUIRE_VIEW();
    if (view_->definition().skip_taskbar) {
        view_->winId();
        x11::skip_taskbar(view_);
    }
    view_->load_page();
    std::optional<Point> place = std::exchange(place_on_show_, std::nullopt);
    // A window mapped again without a position of its own is placed by the
    // window manager (openbox centres it): it goes where Qt last knew it,
    // and the exact pixel again once it is mapped.
    if (place && !view_->isVisible()) {
        const QPoint logical = logical_place(*place, view_->devicePixelRatioF());
        view_->move(logical);
        // A window whose flags changed while hidden is a new X window; the
        // position set on it is sent as the program's own (USPosition), which
        // the window manager honours.
        view_->winId();
        if (QWindow* handle = view_->windowHandle()) handle->setPosition(logical);
    }
    // The widget has rules of its own for its place; the other windows are
    // kept on their monitor, whatever its size and scale.
    if (!frameless() && !view_->isVisible()) {
        fit_into_work_area(view_, frame_when_shown_);
        place.reset();
    }
    // Shown again, the engine first shows the frame the window had when it
    // was hidden, until the page draws anew: a page that changed meanwhile
    // (a new day, another language) would show its old look for a moment.
    // Under a compositor the window stays fully transparent until then.
    const bool veil = shown_once_ && !view_->isVisible() && view_->page_loaded();
    if (veil) {
        view_->setWindowOpacity(0.0);
        QPointer<WebView> guarded = view_.data();
        QtShell* shell = &shell_;
        const unsigned attempt = ++veil_attempt_;
        const auto unveil = [guarded, shell, attempt] {
            QtWindow* window = shell->window_for(guarded);
            if (window != nullptr && window->veil_attempt_ == attempt) window->unveil();
        };
        veil_wait_ = QObject::connect(view_, &WebView::page_drawn, view_, unveil);
        QTimer::singleShot(page_wait_ms, view_, unveil);
    }
    view_->show();
    shown_once_ = true;
    if (view_->definition().skip_taskbar) x11::skip_taskbar(view_);
    if (place) (void)set_outer_position(*place);
    if (frameless()) keep_exact_size();
    return {};
}

// Qt sizes a window that comes onto a monitor of a fractional scale from its
// logical size and can make it a pixel short; the exact size goes after it.
// Placed before it was first shown, the widget is mapped where it belongs and
// Qt learns its monitor only then.
void QtWindow::keep_exact_size() {
    (void)set_size(view_->width(), view_->height());
    // A window whose flags changed while hidden has a new native window.
    QWindow* handle = view_->windowHandle();
    if (handle == nullptr || handle == followed_window_) return;
    followed_window_ = handle;
    QObject::connect(
        handle, &QWindow::screenChanged, view_,
        [this, view = view_.data()] {
            if (view_ == view && view->isVisible()) (void)set_size(view->width(), view->height());
        },
        Qt::QueuedConnection);
}

void QtWindow::unveil() {
    QObject::disconnect(veil_wait_);
    ++veil_attempt_;
    if (!view_.isNull() && view_->windowOpacity() < 1.0) view_->setWindowOpacity(1.0);
}

Status QtWindow::hide() {
    KELVORA_REQUIRE_VIEW();
    unveil();
    show_pending_ = false;
    focus_pending_ = false;
    if (release_timer_) release_timer_->start();
    // Remembered so that the next show puts the window back where the person
    // left it, whatever the window manager would choose.
    if (view_->isVisible()) {
        if (auto place = outer_position()) place_on_show_ = *place;
        // Fitted with the frame it had, not a guessed one, it stays there.
        if (const QMargins frame = frame_of(view_); !frame.isNull()) frame_when_shown_ = frame;
    }
    view_->hide();
    return {};
}

Status QtWindow::set_focus() {
    KELVORA_REQUIRE_VIEW();
    if (show_pending_) {
        focus_pending_ = true;
        return {};
    }
    view_->raise();
    view_->activateWindow();
    // The keys go to the page, also when Qt deems the window still active
    // from before it was hidden (it then sends no activation).
    view_->setFocus(Qt::ActiveWindowFocusReason);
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
    // New flags make Qt rewrite the window's type and states.
    if (view_->definition().skip_taskbar) x11::skip_taskbar(view_);
    return {};
}

Status QtWindow::set_size(uint32_t width, uint32_t height) {
    KELVORA_REQUIRE_VIEW();
    const auto clamp = [](uint32_t value) {
        return static_cast<int>(std::min<uint32_t>(value, QWIDGETSIZE_MAX));
    };
    view_->resize(clamp(width), clamp(height));
    // Qt scales a logical size from the window's position and can come out a
    // pixel short at fractional factors; the exact size goes to the window
    // system after it.
    if (frameless()) {
        const double scale = view_->devicePixelRatioF();
        x11::allow_any_size(view_);
        (void)x11::set_native_size(
            view_, QSize(to_physical(clamp(width), scale), to_physical(clamp(height), scale)));
    }
    return {};
}

bool QtWindow::frameless() const {
    return view_ && (view_->windowFlags() & Qt::FramelessWindowHint);
}

Result<Point> QtWindow::outer_position() {
    KELVORA_REQUIRE_VIEW();
    if (frameless()) {
        if (auto native = x11::native_geometry(view_)) return Point{native->x(), native->y()};
    }
    const double scale = view_->devicePixelRatioF();
    const QPoint position = view_->frameGeometry().topLeft();
    return Point{to_physical(position.x(), scale), to_physical(position.y(), scale)};
}

Result<Size> QtWindow::outer_size() {
    KELVORA_REQUIRE_VIEW();
    if (frameless()) {
        if (auto native = x11::native_geometry(view_))
            return Size{native->width(), native->height()};
    }
    const double scale = view_->devicePixelRatioF();
    const QSize size = view_->frameGeometry().size();
    return Size{to_physical(size.width(), scale), to_physical(size.height(), scale)};
}

Status QtWindow::set_outer_position(Point position) {
    KELVORA_REQUIRE_VIEW();
    // A hidden window takes the new place when it is shown again; one not
    // yet shown, when it is first shown.
    if (!view_->isVisible() && (place_on_show_ || !shown_once_)) place_on_show_ = position;
    // Logical positions reach only every second pixel at 150 %; the window
    // system takes physical ones. Qt learns the place from its answer.
    if (frameless()) {
        const QPoint target(position.x, position.y);
        // Onto a monitor of another scale the window keeps its logical size;
        // Qt would leave the physical one as it was.
        const QScreen* screen = screen_holding(target);
        const double scale = screen ? screen->devicePixelRatio() : view_->devicePixelRatioF();
        if (scale != view_->devicePixelRatioF()) {
            x11::allow_any_size(view_);
            const QSize size(to_physical(view_->width(), scale),
                             to_physical(view_->height(), scale));
            if (x11::set_native_geometry(view_, QRect(target, size))) return {};
        }
        if (x11::set_native_position(view_, target)) return {};
    }
    const double scale = view_->devicePixelRatioF();
    const QPoint target(static_cast<int>(std::lround(position.x / scale)),
                        static_cast<int>(std::lround(position.y / scale)));
    // Right after a move by the window manager Qt may still believe the
    // window is at the target (its configure events are not in yet), which
    // makes move() a no-op; the X server is then asked directly. Frameless
    // windows only: the request places the window itself, not a frame.
    if (view_->pos() == target && (view_->windowFlags() & Qt::FramelessWindowHint)) {
        x11::move_window(view_, position.x, position.y);
    }
    view_->move(target);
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

Status QtWindow::set_text_scale(double factor) {
    KELVORA_REQUIRE_VIEW();
    // The engine's own zoom: the page lays itself out in a smaller viewport,
    // so its media queries and viewport units keep working.
    const double zoom = std::clamp(factor, 0.25, 5.0);
    view_->setZoomFactor(zoom);
    // A page still loading (the windows are made at start-up) or loaded
    // again takes the engine's default zoom: set it again once it has loaded.
    if (!zoom_follows_loads_) {
        zoom_follows_loads_ = true;
        QObject::connect(view_->page(), &QWebEnginePage::loadFinished, view_,
                         [view = view_.data()] {
                             const QVariant wanted = view->property("kelvora-text-scale");
                             if (wanted.isValid() && view->zoomFactor() != wanted.toDouble())
                                 view->setZoomFactor(wanted.toDouble());
                         });
    }
    view_->setProperty("kelvora-text-scale", zoom);
    return {};
}

#undef KELVORA_REQUIRE_VIEW

QtShell::QtShell(ShellHandlers handlers, const std::string& portfolio_url,
                 const std::string& page_constants)
    : handlers_(std::move(handlers)),
      bridge_token_(random_token()),
      portfolio_url_(QString::fromStdString(portfolio_url)) {
    // An in-memory profile: nothing of the pages is written to disk.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    // The windows carry the program's icon; the engine need not fetch and
    // decode each page's own (the page icon stays in the markup).
    profile_->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    profile_->installUrlSchemeHandler(app_scheme, new SchemeHandler(profile_));
    // Counts the person's presses (user_presses).
    qApp->installEventFilter(this);

    desktop_look_ = new DesktopLook(this);
    connect(desktop_look_, &DesktopLook::changed, this, [this] {
        if (handlers_.desktop_look_changed) handlers_.desktop_look_changed();
    });

    QWebEngineScript script;
    script.setName(QStringLiteral("kelvora-bridge"));
    script.setSourceCode(bridge_script(bridge_token_, QString::fromStdString(page_constants)));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile_->scripts()->insert(script);

    // A monitor unplugged or rearranged: the windows on show come back inside
    // a work area (Qt has moved them off the gone screen by then).
    const auto refit = [this] {
        QTimer::singleShot(0, this, [this] {
            for (auto& [label, window] : windows_) {
                WebView* view = window->view();
                if (view && view->definition().decorations && view->isVisible())
                    fit_into_work_area(view);
            }
        });
    };
    connect(qApp, &QGuiApplication::screenRemoved, this, refit);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, refit);

    // Pages draw opaque while no compositor runs and learn of every change:
    // the X server tells when the compositor's selection changes hands; one
    // without XFixes is asked once a second.
    composited_ = x11::compositing_active();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto follow = [this] {
            const bool now = x11::compositing_active();
            if (now == composited_) return;
            composited_ = now;
            (void)broadcast("compositing-changed", {{"composited", now}});
        };
        if (!x11::watch_compositing(follow)) {
            auto* timer = new QTimer(this);
            timer->setInterval(1000);
            connect(timer, &QTimer::timeout, this, follow);
            timer->start();
        }
    }
}

QtShell::~QtShell() {
    tray_menu_.reset();
    for (auto& [label, window] : windows_) delete window->view();
    windows_.clear();
}

Status QtShell::start(const std::vector<WindowDefinition>& definitions,
                      const std::function<void(Window&)>& before_show) {
    // The hidden windows' pages load when their window is first shown: most
    // of the day only the widget is on screen.
    for (const auto& definition : definitions) {
        WindowDefinition hidden = definition;
        hidden.visible = false;
        auto created = add_window(hidden);
        if (!created) return fail(created.error());
        if (!definition.visible) continue;
        QtWindow* window = *created;
        // The engine asks for the page from the event loop: the placing
        // below costs its first response nothing.
        window->view()->load_page();
        if (before_show) before_show(*window);
        (void)window->show();
        if (definition.focus) (void)window->set_focus();
    }
    return {};
}

void QtShell::collect_garbage() {
    for (auto& [label, window] : windows_) {
        if (WebView* view = window->view()) view->collect_garbage();
    }
}

void QtShell::set_window_icons() {
    for (auto& [label, window] : windows_) (void)window->set_icon();
}

void QtShell::after_first_tray_report(std::function<void()> then,
                                      std::chrono::milliseconds latest) {
    after_first_report_ = std::move(then);
    const bool loading = std::any_of(windows_.begin(), windows_.end(), [](const auto& entry) {
        const WebView* view = entry.second->view();
        return view != nullptr && view->page_requested();
    });
    QTimer::singleShot(loading ? latest : std::chrono::milliseconds(0), this,
                       &QtShell::run_after_first_report);
}

void QtShell::run_after_first_report() {
    if (desktop_look_) desktop_look_->follow();
    if (auto work = std::exchange(after_first_report_, nullptr)) work();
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
    flush_writes();
    return handlers_.close_requested(*window);
}

Result<std::vector<Monitor>> QtShell::monitors() {
    std::vector<Monitor> all;
    for (const QScreen* screen : QGuiApplication::screens()) all.push_back(monitor_of(screen));
    return all;
}

bool QtShell::tray_available() {
    // Qt's own answer: it is also where Qt puts the icon (a StatusNotifier
    // host found at start, else an XEmbed tray, which may come later).
    return tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtShell::can_place_windows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void QtShell::invoke(Bridge* bridge, int id, const std::string& command, const std::string& args,
                     WebView* sender) {
    if (!handlers_.writes || !handlers_.writes(command)) {
        // Whatever the call does, it sees the writes that came before it.
        flush_writes();
        run_now(command, args, sender, {{bridge, id}});
        return;
    }
    // A call with broken arguments is answered at once; it replaces nothing.
    if (handlers_.check_args) {
        if (auto checked = handlers_.check_args(command, args); !checked) {
            emit bridge->reply(id, false, QString::fromStdString(checked.error()));
            return;
        }
    }
    // The newest call of the command goes last, so the writes run in the
    // order of the calls that are kept.
    std::vector<Caller> callers;
    auto waiting = std::find_if(writes_.begin(), writes_.end(),
                                [&](const PendingWrite& w) { return w.command == command; });
    if (waiting != writes_.end()) {
        callers = std::move(waiting->callers);
        writes_.erase(waiting);
    }
    callers.push_back({bridge, id});
    writes_.push_back({command, args, sender, std::move(callers)});
    if (writes_posted_) {
        write_arrived_since_post_ = true;
        return;
    }
    writes_posted_ = true;
    write_arrived_since_post_ = false;
    writes_first_turn_ = true;
    writes_waiting_.start();
    QMetaObject::invokeMethod(this, &QtShell::apply_writes, Qt::QueuedConnection);
}

void QtShell::apply_writes() {
    // The engine hands over one message per turn of the event loop, queued
    // behind this call. So wait one turn, and more while calls keep arriving,
    // so that only the newest call is run; for one frame at most, so a
    // steady stream cannot hold a write back.
    if (!writes_.empty() && (writes_first_turn_ || write_arrived_since_post_) &&
        writes_waiting_.elapsed() < 16) {
        writes_first_turn_ = false;
        write_arrived_since_post_ = false;
        QMetaObject::invokeMethod(this, &QtShell::apply_writes, Qt::QueuedConnection);
        return;
    }
    writes_posted_ = false;
    flush_writes();
}

// Whatever comes after a waiting write (another call, a window operation, a
// menu choice, a close) sees it done, as if it had run when it was called.
void QtShell::flush_writes() {
    for (PendingWrite& write : std::exchange(writes_, {}))
        run_now(write.command, write.args, write.sender, std::move(write.callers));
}

void QtShell::run_now(const std::string& command, const std::string& args, WebView* sender,
                      std::vector<Caller> callers) {
    QtWindow* window = sender != nullptr ? window_for(sender) : nullptr;
    auto answered = std::make_shared<bool>(false);
    auto answer = [callers, answered](Result<nlohmann::ordered_json> result) {
        if (std::exchange(*answered, true)) return;
        const QString text =
            result ? QString::fromStdString(result.value().dump(
                         -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
                   : QString::fromStdString(result.error());
        for (const Caller& caller : callers) {
            if (caller.bridge) emit caller.bridge->reply(caller.id, result.ok(), text);
        }
    };
    try {
        handlers_.command(command, args, window, answer);
    } catch (const std::exception& error) {
        answer(fail(error.what()));
    }
}

bool QtShell::eventFilter(QObject* watched, QEvent* event) {
    // Presses of the person's in the program's windows (the page's own view
    // is a child of its window). Events a page makes up never pass here.
    switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->isAutoRepeat()) break;
            [[fallthrough]];
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            if (watched->isWidgetType() &&
                qobject_cast<WebView*>(static_cast<QWidget*>(watched)->window()) != nullptr)
                ++user_presses_;
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

Result<std::optional<Monitor>> QtShell::primary_monitor() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_of(screen)};
}

Result<Window*> QtShell::create_window(const WindowDefinition& definition) {
    auto created = add_window(definition);
    if (!created) return fail(created.error());
    (*created)->view()->load_page();
    return static_cast<Window*>(*created);
}

// The window without its page, which load_page() or a show starts loading.
Result<QtWindow*> QtShell::add_window(const WindowDefinition& definition) {
    if (windows_.count(definition.label) != 0) {
        return fail("a window labelled `" + definition.label + "` already exists");
    }
    auto* view = new WebView(*this, definition);
    auto window = std::make_unique<QtWindow>(*this, definition.label, view);
    QtWindow* result = window.get();
    windows_[definition.label] = std::move(window);

    if (definition.decorations) fit_into_work_area(view);
    if (definition.centered) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), view->size().grownBy(assumed_frame));
            frame.moveCenter(screen->availableGeometry().center());
            view->move(frame.topLeft());
        }
    }
    if (definition.visible) {
        (void)result->show();
        if (definition.focus) (void)result->set_focus();
    }
    return result;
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
        action->setEnabled(entry.enabled);
        if (entry.kind == MenuEntry::Kind::check) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        const std::string id = entry.id;
        const bool check = entry.kind == MenuEntry::Kind::check;
        // Qt flips a check item's mark before it reports the choice, so the
        // mark now says what the person asked for.
        connect(action, &QAction::triggered, this, [this, id, check](bool checked) {
            flush_writes();
            if (handlers_.menu_item)
                handlers_.menu_item(id, check ? std::optional<bool>(checked) : std::nullopt);
        });
    }
    return menu;
}

Status QtShell::popup_menu(Window& window, const std::vector<MenuEntry>& entries,
                           std::function<void()> closed) {
    auto* qt_window = dynamic_cast<QtWindow*>(&window);
    if (qt_window == nullptr || qt_window->view() == nullptr) {
        return fail("the menu has no window to open over");
    }
    QMenu* menu = build_menu(entries, qt_window->view());
    menu->setObjectName(QStringLiteral("kelvora-context-menu"));
    menu->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    // One menu per pop-up: released once it closes, chosen or dismissed.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Told once, also when the window goes and takes an open menu with it.
    auto pending = std::make_shared<std::function<void()>>(std::move(closed));
    const auto tell = [pending] {
        if (auto done = std::exchange(*pending, nullptr)) done();
    };
    connect(menu, &QMenu::aboutToHide, this, tell);
    connect(menu, &QObject::destroyed, this, tell);
    menu->popup(QCursor::pos());
    return {};
}

Status QtShell::create_tray(const std::string& tooltip, const std::vector<MenuEntry>& entries) {
    tray_menu_.reset(build_menu(entries, nullptr));
    tray_menu_->setObjectName(QStringLiteral("kelvora-tray-menu"));
    tray_ = new QSystemTrayIcon(this);
    // A status the widget reported before the tray was made is drawn once,
    // without the program's image first.
    if (auto early = std::exchange(early_tray_status_, std::nullopt)) {
        (void)set_tray_status(early->first, early->second);
    } else {
        if (auto icon = window_icon_image())
            tray_->setIcon(*icon);
        else if (!QApplication::windowIcon().isNull())
            tray_->setIcon(QApplication::windowIcon());
        tray_->setToolTip(QString::fromStdString(tooltip));
        tray_tooltip_ = QString::fromStdString(tooltip);
    }
    tray_->setContextMenu(tray_menu_.get());
    // An XEmbed tray pops the menu up itself; a StatusNotifier host asks over
    // D-Bus (AboutToShow) before it draws it.
    connect(tray_menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (handlers_.tray_menu_opening) handlers_.tray_menu_opening();
    });
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!handlers_.tray_event) return;
                flush_writes();
                TrayEvent event;
                switch (reason) {
                    case QSystemTrayIcon::Trigger:
                        event = {TrayEvent::Kind::click, MouseButton::left};
                        break;
                    case QSystemTrayIcon::DoubleClick:
                        event = {TrayEvent::Kind::double_click, MouseButton::left};
                        break;
                    case QSystemTrayIcon::MiddleClick:
                        event = {TrayEvent::Kind::click, MouseButton::middle};
                        break;
                    case QSystemTrayIcon::Context:
                        event = {TrayEvent::Kind::click, MouseButton::right};
                        break;
                    default: return;
                }
                handlers_.tray_event(event);
            });
    // Without a notification area the icon simply stays invisible; the
    // widget's context menu still offers every action.
    tray_->show();
    export_tray_menu(tray_menu_.get());
    return {};
}

Status QtShell::set_tray_check(const std::string& id, bool checked) {
    if (!tray_menu_) return fail("the tray has no menu");
    for (QAction* action : tray_menu_->actions()) {
        if (action->objectName() == QString::fromStdString(id) && action->isCheckable()) {
            action->setChecked(checked);
            return {};
        }
    }
    return fail("the tray menu has no check item `" + id + "`");
}

Status QtShell::set_tray_status(const std::optional<std::string>& day, const std::string& tooltip) {
    if (!tray_) {
        // Start-up makes the tray after the widget's first report, a moment
        // later: the engine hands the widget's first frames to this thread,
        // and drawing the tray's day number would hold them back.
        if (!tray_menu_) {
            early_tray_status_.emplace(day, tooltip);
            QTimer::singleShot(250, this, &QtShell::run_after_first_report);
            return {};
        }
        return fail("the program has no tray icon");
    }
    const QString day_text = day ? QString::fromStdString(*day) : QString();
    const QString tip = QString::fromStdString(tooltip);
    if (day_text != tray_day_ || tray_->icon().isNull()) {
        if (!day_text.isEmpty())
            tray_->setIcon(tray_day_icon(day_text));
        else if (auto icon = window_icon_image())
            tray_->setIcon(*icon);
        else
            tray_->setIcon(QApplication::windowIcon());
        tray_day_ = day_text;
    }
    if (tip != tray_tooltip_) {
        tray_->setToolTip(tip);
        tray_tooltip_ = tip;
    }
    return {};
}

std::string QtShell::desktop_color_scheme() {
    return desktop_look_ ? desktop_look_->color_scheme().toStdString() : std::string();
}

void QtShell::ask_save_path(Window* parent, const SaveRequest& request, SavePathAnswer answer) {
    auto* qt_window = dynamic_cast<QtWindow*>(parent);
    QWidget* owner = qt_window != nullptr ? qt_window->view() : nullptr;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString start = QDir(folder).filePath(QString::fromStdString(request.suggested_name));
    // Modal over its own window only (open(), not exec()): the event loop
    // goes on, so the other windows' calls are answered while it is open.
    // The dialog asks before it replaces a file.
    auto* dialog = new QFileDialog(owner, QString::fromStdString(request.title), start,
                                   QString::fromStdString(request.file_types));
    dialog->setObjectName(QStringLiteral("kelvora-save-dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->selectFile(start);
    // Answered once: when the person closes it, or as a cancel when its
    // window goes and takes it along.
    auto pending = std::make_shared<SavePathAnswer>(std::move(answer));
    connect(dialog, &QDialog::finished, this, [dialog, pending](int result) {
        auto done = std::exchange(*pending, nullptr);
        if (!done) return;
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty())
            return done(std::optional<std::string>{});
        done(std::optional<std::string>{chosen.front().toStdString()});
    });
    connect(dialog, &QObject::destroyed, this, [pending] {
        if (auto done = std::exchange(*pending, nullptr)) done(std::optional<std::string>{});
    });
    dialog->open();
}

void QtShell::request_exit(int code) {
    // Leave the event loop after the current call has answered.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

}  // namespace kelvora
