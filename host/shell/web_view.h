// A window of the program: a top-level web view, its page (which keeps the
// page on the program's origin) and its end of the host bridge.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include "core/shell.h"

class QWebChannel;

namespace kelvora {

class QtShell;
class WebView;

class Page final : public QWebEnginePage {
    Q_OBJECT
public:
    // `portfolio`: the maker's home page, the one address a link may open in
    // the browser.
    Page(QWebEngineProfile* profile, QUrl portfolio, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // The pages' warnings and errors go to the trace of failures; their other
    // console lines stay in the page.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;

private:
    QUrl portfolio_;
};

// The object pages reach as `kelvora` over the web channel. Every call carries
// the bridge token, which only the injected script of a main frame on the
// program's origin knows, and is refused unless the page is on that origin.
class Bridge final : public QObject {
    Q_OBJECT
public:
    Bridge(QtShell& shell, WebView& view);

public slots:
    void invoke(const QString& token, int id, const QString& command, const QString& args);
    void windowOp(const QString& token, int id, const QString& operation);
    // The page has loaded and set up its listeners: host events reach it now.
    void ready(const QString& token);
    // The page became visible and has drawn since.
    void drawn(const QString& token);

signals:
    void reply(int id, bool ok, const QString& result);
    void hostEvent(const QString& event, const QString& payload);

private:
    bool trusted(const QString& token, int id);
    void start_dragging(int id);
    void finish_dragging();

    QtShell& shell_;
    WebView& view_;
    QTimer drag_timer_;
    QList<int> drag_replies_;
    bool system_move_ = false;
    QPoint drag_offset_;
};

class WebView final : public QWebEngineView {
    Q_OBJECT
public:
    WebView(QtShell& shell, const WindowDefinition& definition);

    const WindowDefinition& definition() const { return definition_; }
    Bridge& bridge() { return *bridge_; }
    // Delivers a host event, only while the page is on the program's origin.
    // A page still loading gets it once it has loaded (the newest of each
    // event); a page not loaded at all reads the current state when it loads.
    void send_event(const QString& event, const QString& payload);
    // Starts loading the window's own page unless it is loaded or loading.
    void load_page();
    // Whether the window's page has been asked for and not released since.
    bool page_requested() const { return page_requested_; }
    // Whether the page has loaded (or failed to) since it was last asked for.
    bool page_loaded() const { return page_loaded_; }
    // Drops the page and everything the engine holds for it; the next
    // load_page() starts it afresh.
    void release_page();
    // Gives up the native window of a hidden window; Qt makes a new one when
    // it is shown again.
    void release_native_window();
    // Asks the page's script engine for a full collection (the engine's
    // collector, which the program's switches expose).
    void collect_garbage();
    // The page has loaded and listens: the held events go to it now.
    void bridge_ready();

signals:
    // The page asked for last has finished loading, or failed to.
    void page_load_finished();
    // The page has drawn since its window was last shown.
    void page_drawn();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtShell& shell_;
    WindowDefinition definition_;
    // The native window whose first exposure after a show asks the window
    // manager again for the taskbar and pager states.
    QPointer<QWindow> native_window_;
    bool skip_states_pending_ = false;
    bool page_requested_ = false;
    bool page_loaded_ = false;
    bool bridge_ready_ = false;
    // Host events that came while the page was loading, in order.
    QList<QPair<QString, QString>> held_events_;
    Bridge* bridge_;
    QWebChannel* channel_ = nullptr;

    Page* make_page();
};

// The URL schemes that open in the default handler ("http", …), and the
// refusal of any other; the page bridge gets both from here.
const QStringList& external_schemes();
QString scheme_refusal(const QString& scheme);
// Opens a URL of one of those schemes with the default handler.
Status open_external_url(const QUrl& url);

}  // namespace kelvora
