#include "shell/web_view.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QPlatformSurfaceEvent>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWindow>

#include <utility>

#include "core/log.h"
#include "shell/qt_shell.h"
#include "shell/scheme_handler.h"
#include "platform/x11.h"

namespace kelvora {
namespace {

bool is_external_scheme(const QUrl& url) { return external_schemes().contains(url.scheme()); }

QString to_text(const nlohmann::ordered_json& value) {
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

const QStringList& external_schemes() {
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto"), QStringLiteral("tel")};
    return schemes;
}

QString scheme_refusal(const QString& scheme) {
    return QStringLiteral(
               "URL scheme not allowed: %1 (only http, https, mailto and tel open in "
               "the default handler)")
        .arg(scheme);
}

Status open_external_url(const QUrl& url) {
    if (!url.isValid()) return fail("not a valid URL: " + url.toString().toStdString());
    if (!is_external_scheme(url)) return fail(scheme_refusal(url.scheme()).toStdString());
    if (!QDesktopServices::openUrl(url)) {
        return fail("the default handler could not open " + url.toString().toStdString());
    }
    return {};
}

// The one address the program opens in the browser: the maker pane's home page.
bool is_portfolio_page(const QUrl& url, const QUrl& portfolio) {
    return portfolio.isValid() && is_external_scheme(portfolio) &&
           url.adjusted(QUrl::NormalizePathSegments) ==
               portfolio.adjusted(QUrl::NormalizePathSegments);
}

Page::Page(QWebEngineProfile* profile, QUrl portfolio, QObject* parent)
    : QWebEnginePage(profile, parent), portfolio_(std::move(portfolio)) {
    // A link with target _blank (or a window.open) asks for a new window. The
    // engine knows whether a real click or key press led to it, which no
    // script can fake; only then, and only for the maker's home page, does the
    // browser open. No window is created in either case.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                const QUrl url = request.requestedUrl();
                if (!request.isUserInitiated() || !is_portfolio_page(url, portfolio_)) return;
                // The page cannot see whether a browser started; it is told
                // when none could, so that the click does not go unanswered.
                if (!open_external_url(url))
                    runJavaScript(QStringLiteral(
                        "window.dispatchEvent(new Event('kelvora-open-url-failed'))"));
            });
}

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // The window, and any frame in it, stays on the program's origin (no page
    // frames another site, and the policy has no frame source), and a
    // navigation away opens nothing elsewhere either: a script can start one
    // without the user.
    return is_app_origin(url);
}

QWebEnginePage* Page::createWindow(WebWindowType) { return nullptr; }

Bridge::Bridge(QtShell& shell, WebView& view) : QObject(&view), shell_(shell), view_(view) {
    drag_timer_.setInterval(15);
    connect(&drag_timer_, &QTimer::timeout, this, [this] {
        if (!x11::primary_button_down()) {
            finish_dragging();
            return;
        }
        if (!system_move_) view_.move(QCursor::pos() - drag_offset_);
    });
}

void Page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                    int line, const QString& source) {
    if (level == InfoMessageLevel) return;
    // Code run from outside a file (a DevTools evaluation) names the page.
    const QString file = source.isEmpty() ? url().fileName() : QUrl(source).fileName();
    const QString where = file + QLatin1Char(':') + QString::number(line);
    log_problem(level == ErrorMessageLevel ? LogLevel::error : LogLevel::warning, "page",
                (where + QStringLiteral(" ") + message).toStdString());
}

bool Bridge::trusted(const QString& token, int id) {
    if (token == shell_.bridge_token() && is_app_origin(view_.page()->url())) return true;
    emit reply(id, false, QStringLiteral("refused: the page is not part of Kelvora"));
    return false;
}

void Bridge::invoke(const QString& token, int id, const QString& command, const QString& args) {
    if (!trusted(token, id)) return;
    shell_.invoke(this, id, command.toStdString(), args.toStdString(), &view_);
}

void Bridge::windowOp(const QString& token, int id, const QString& operation) {
    if (!trusted(token, id)) return;
    shell_.flush_writes();
    QtWindow* window = shell_.window_for(&view_);
    if (window == nullptr) {
        emit reply(id, false, QStringLiteral("window not found"));
        return;
    }
    if (operation == "startDragging") {
        start_dragging(id);
    } else if (operation == "outerSize") {
        auto size = window->outer_size();
        if (size)
            emit reply(id, true, to_text({{"width", size->width}, {"height", size->height}}));
        else
            emit reply(id, false, QString::fromStdString(size.error()));
    } else if (operation == "scaleFactor") {
        auto scale = window->scale_factor();
        if (scale)
            emit reply(id, true, to_text(scale.value()));
        else
            emit reply(id, false, QString::fromStdString(scale.error()));
    } else if (operation == "composited") {
        emit reply(id, true,
                   shell_.composited() ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (operation == "hide") {
        auto status = window->hide();
        if (status)
            emit reply(id, true, QStringLiteral("null"));
        else
            emit reply(id, false, QString::fromStdString(status.error()));
    } else {
        emit reply(id, false, QStringLiteral("unknown window operation `%1`").arg(operation));
    }
}

void Bridge::ready(const QString& token) {
    if (token != shell_.bridge_token() || !is_app_origin(view_.page()->url())) return;
    view_.bridge_ready();
}

void Bridge::drawn(const QString& token) {
    if (token != shell_.bridge_token() || !is_app_origin(view_.page()->url())) return;
    emit view_.page_drawn();
}

// The window manager moves the window while it holds the pointer; the drag
// ends when the primary button is released, which only the X server can tell.
// Where no system move is offered, the window follows the pointer instead.
void Bridge::start_dragging(int id) {
    drag_replies_.append(id);
    if (drag_timer_.isActive()) return;
    QWindow* handle = view_.windowHandle();
    system_move_ = handle != nullptr && handle->startSystemMove();
    drag_offset_ = QCursor::pos() - view_.frameGeometry().topLeft();
    drag_timer_.start();
}

void Bridge::finish_dragging() {
    drag_timer_.stop();
    for (int id : std::exchange(drag_replies_, {})) emit reply(id, true, QStringLiteral("null"));
}

WebView::WebView(QtShell& shell, const WindowDefinition& definition)
    : shell_(shell), definition_(definition) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setContextMenuPolicy(Qt::NoContextMenu);

    bridge_ = new Bridge(shell, *this);
    setPage(make_page());

    Qt::WindowFlags flags = Qt::Window;
    if (!definition.decorations) flags |= Qt::FramelessWindowHint;
    if (definition.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    if (definition.skip_taskbar) flags |= Qt::Tool;
    setWindowFlags(flags);
    if (definition.transparent) setAttribute(Qt::WA_TranslucentBackground);
    if (!definition.focus) setAttribute(Qt::WA_ShowWithoutActivating);

    setWindowTitle(QString::fromStdString(definition.title));
    if (definition.min_size)
        setMinimumSize(definition.min_size->width, definition.min_size->height);
    if (definition.max_size)
        setMaximumSize(definition.max_size->width, definition.max_size->height);
    resize(definition.width, definition.height);
    if (!definition.resizable) setFixedSize(definition.width, definition.height);
}

// A page with its own channel to the window's bridge. Nothing is loaded yet,
// so the engine holds next to nothing for it until load_page().
Page* WebView::make_page() {
    auto* page = new Page(shell_.profile(), shell_.portfolio_url(), this);
    channel_ = new QWebChannel(page);
    channel_->registerObject(QStringLiteral("kelvora"), bridge_);
    page->setWebChannel(channel_);
    if (definition_.transparent) page->setBackgroundColor(Qt::transparent);

    const QUrl home(QStringLiteral("kelvora://app/") + QString::fromStdString(definition_.page));
    // Chromium commits some navigations (about:blank, about:srcdoc) in the
    // renderer without asking acceptNavigationRequest. A window that lands off
    // the program's origin that way has no bridge (Bridge::trusted) and
    // nothing to show, so it goes back to its own page.
    connect(page, &QWebEnginePage::urlChanged, this, [this, home](const QUrl& url) {
        if (!url.isEmpty() && !is_app_origin(url)) load(home);
    });
    // A page of the origin that cannot be served (a missing path) would leave
    // an error page without the bridge in the window until the next start:
    // it goes back to its own page instead. Its own page failing is left
    // alone, or the window would load it again and again.
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, home](const QWebEngineLoadingInfo& info) {
                if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
                const QUrl failed = info.url();
                if (!is_app_origin(failed) ||
                    failed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == home)
                    return;
                load(home);
            });
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        if (!page_requested_ || std::exchange(page_loaded_, true)) return;
        emit page_load_finished();
    });
    return page;
}

void WebView::load_page() {
    if (std::exchange(page_requested_, true)) return;
    page_loaded_ = false;
    bridge_ready_ = false;
    load(QUrl(QStringLiteral("kelvora://app/") + QString::fromStdString(definition_.page)));
}

void WebView::release_page() {
    if (!page_requested_) return;
    page_requested_ = false;
    page_loaded_ = false;
    bridge_ready_ = false;
    held_events_.clear();
    // The old page goes with its document, its script heap and the engine's
    // frame for it. The renderer process stays while the widget's page uses it.
    QWebEnginePage* old = page();
    setPage(make_page());
    old->deleteLater();
}

void WebView::release_native_window() {
    if (isWindow() && !isVisible() && testAttribute(Qt::WA_WState_Created)) destroy();
}

void WebView::collect_garbage() {
    if (page_loaded_) page()->runJavaScript(QStringLiteral("typeof gc === 'function' && gc()"));
}

void WebView::bridge_ready() {
    if (!page_requested_ || std::exchange(bridge_ready_, true)) return;
    for (const auto& [event, payload] : std::exchange(held_events_, {})) send_event(event, payload);
}

void WebView::send_event(const QString& event, const QString& payload) {
    if (!page_requested_) return;
    if (!bridge_ready_) {
        // Only the newest of each event counts (a newer record or pane
        // supersedes an older one), so a page that is slow to load is not
        // flooded by a resize grip's many "settings-changed".
        held_events_.removeIf([&event](const auto& held) { return held.first == event; });
        held_events_.append({event, payload});
        return;
    }
    if (is_app_origin(page()->url())) emit bridge_->hostEvent(event, payload);
}

// The window manager forgets a window's states when it is withdrawn (hidden),
// Qt may give the widget a new native window, and a state written while the
// window manager is still taking the window over can be lost. So the states
// go into the property of every newly shown window and, once the window is
// on screen, to the window manager as a request as well.
bool WebView::event(QEvent* event) {
    const bool handled = QWebEngineView::event(event);
    // A window shown again is activated by the window manager, but Qt may
    // leave the keyboard focus outside the page (after a hide, the focus
    // widget is forgotten): the page would neither hear the keys nor learn
    // that it has the focus until clicked.
    if (event->type() == QEvent::WindowActivate && !hasFocus())
        setFocus(Qt::ActiveWindowFocusReason);
    if (definition_.skip_taskbar &&
        (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)) {
        x11::skip_taskbar(this);
        QWindow* handle = windowHandle();
        if (handle != nullptr && handle != native_window_) {
            handle->installEventFilter(this);
            native_window_ = handle;
        }
        skip_states_pending_ = true;
    }
    return handled;
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == native_window_ && definition_.skip_taskbar) {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            // A new native window, not yet mapped.
            x11::skip_taskbar(this);
            skip_states_pending_ = true;
        } else if (event->type() == QEvent::Expose && skip_states_pending_ &&
                   native_window_->isExposed()) {
            skip_states_pending_ = false;
            x11::skip_taskbar(this);
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void WebView::closeEvent(QCloseEvent* event) {
    if (shell_.close_requested(this)) {
        event->accept();
        shell_.window_destroyed(this);
        deleteLater();
    } else {
        event->ignore();
    }
}

}  // namespace kelvora
