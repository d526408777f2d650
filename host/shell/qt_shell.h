// The Qt implementation of the window shell: one QWebEngineView per window,
// all sharing one in-memory profile that serves the page set at
// kelvora://app/ and carries the bridge script.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QTimer>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/shell.h"
#include "shell/web_view.h"

class QMenu;
class QSystemTrayIcon;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;

namespace kelvora {

class QtShell;

// Callbacks into the host's logic.
struct ShellHandlers {
    using Answer = std::function<void(Result<nlohmann::ordered_json>)>;
    // Runs a command; `answer` gets its result, at once or later.
    std::function<void(const std::string& name, const std::string& args, Window* sender,
                       Answer answer)>
        command;
    // Whether calls of the command only write a file, so a newer call may
    // take the place of a waiting one.
    std::function<bool(const std::string& name)> writes;
    // The rejection a call would get for its arguments, if any.
    std::function<Status(const std::string& name, const std::string& args)> check_args;
    // `checked`: for a check item, the state its mark offered (the mark after
    // the choice); none for a plain item.
    std::function<void(const std::string& id, std::optional<bool> checked)> menu_item;
    // The tray menu is about to be shown: its marks are brought up to date.
    std::function<void()> tray_menu_opening;
    std::function<void(const TrayEvent& event)> tray_event;
    // true lets the close go ahead (the window is destroyed).
    std::function<bool(Window& window)> close_requested;
    // The desktop's light or dark preference changed.
    std::function<void()> desktop_look_changed;
};

class QtWindow final : public Window {
public:
    QtWindow(QtShell& shell, std::string label, WebView* view);
    const std::string& label() const override { return label_; }
    Result<bool> is_visible() override;
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status unminimize() override;
    Status set_always_on_top(bool on_top) override;
    Status set_size(uint32_t width, uint32_t height) override;
    Result<Point> outer_position() override;
    Result<Size> outer_size() override;
    Status set_outer_position(Point position) override;
    Result<double> scale_factor() override;
    Result<std::optional<Monitor>> current_monitor() override;
    Status set_icon() override;
    Status set_text_scale(double factor) override;

    WebView* view() const { return view_; }

    // The show and focus asked for while the page was loading.
    void finish_show();

private:
    bool frameless() const;
    // Makes the window opaque again once its page has drawn (show_now).
    void unveil();
    Status show_now();
    void keep_exact_size();

    QtShell& shell_;
    std::string label_;
    QPointer<WebView> view_;
    // Whether the page's loads set the text size's zoom again.
    bool zoom_follows_loads_ = false;
    // Where the window goes when it is next shown (it was hidden there, or
    // placed while hidden or before it was first shown; physical pixels).
    std::optional<Point> place_on_show_;
    // The window manager's frame when the window was last hidden.
    QMargins frame_when_shown_;
    bool shown_once_ = false;
    // The native window whose monitor changes keep the exact size.
    QPointer<QWindow> followed_window_;
    bool show_pending_ = false;
    bool focus_pending_ = false;
    // The wait of a window shown again for its page to draw (show_now), and
    // which one is current: a timer of an earlier wait does nothing.
    QMetaObject::Connection veil_wait_;
    unsigned veil_attempt_ = 0;
    // Runs while the window is hidden; at its end the page is released.
    QPointer<QTimer> release_timer_;
};

class QtShell final : public QObject, public Shell {
    Q_OBJECT
public:
    // `portfolio_url`: the maker's site, the one origin pages may frame.
    // `page_constants`: a JSON object the pages read as `kelvora.constants`
    // (what the logic wants every page to know before its scripts run).
    QtShell(ShellHandlers handlers, const std::string& portfolio_url,
            const std::string& page_constants = "{}");
    ~QtShell() override;

    // Creates the windows of the definitions in order; the first failure
    // stops start-up. A hidden window's page loads when the window is first
    // shown, and a window whose definition says so gives its page up again
    // after being hidden that long. A visible window's page starts loading,
    // then `before_show` may size and place the window, then it is shown: it
    // appears where it belongs instead of where the window manager puts a new
    // window.
    Status start(const std::vector<WindowDefinition>& definitions,
                 const std::function<void(Window&)>& before_show = {});
    // Sets the window icon of every window; failures are skipped.
    void set_window_icons();
    // Runs `then` once: when a page first reports the tray's status (the
    // widget does so once its date is on screen), or after `latest` if none
    // does, at once when no page is loading. For start-up work the widget's
    // date need not wait for; it makes the tray, which shows that status.
    // The shell starts following the desktop's look at the same moment.
    void after_first_tray_report(std::function<void()> then,
                                 std::chrono::milliseconds latest = std::chrono::seconds(2));
    // A full collection in every loaded page's script engine.
    void collect_garbage();
    // The tray icon once created, for notifications where there is no bus.
    QSystemTrayIcon* tray_icon() const { return tray_; }

    Window* find_window(const std::string& label) override;
    Result<std::optional<Monitor>> primary_monitor() override;
    Result<std::vector<Monitor>> monitors() override;
    bool tray_available() override;
    bool can_place_windows() override;
    Result<Window*> create_window(const WindowDefinition& definition) override;
    Status broadcast(const std::string& event, const nlohmann::ordered_json& payload) override;
    Status popup_menu(Window& window, const std::vector<MenuEntry>& entries,
                      std::function<void()> closed) override;
    Status create_tray(const std::string& tooltip, const std::vector<MenuEntry>& menu) override;
    Status set_tray_check(const std::string& id, bool checked) override;
    Status set_tray_status(const std::optional<std::string>& day,
                           const std::string& tooltip) override;
    std::string desktop_color_scheme() override;
    void ask_save_path(Window* parent, const SaveRequest& request, SavePathAnswer answer) override;
    uint64_t user_presses() override { return user_presses_; }
    void request_exit(int code) override;

    // Used by the bridge and the views.
    QWebEngineProfile* profile() const { return profile_; }
    const ShellHandlers& handlers() const { return handlers_; }
    const QString& bridge_token() const { return bridge_token_; }
    const QUrl& portfolio_url() const { return portfolio_url_; }
    QtWindow* window_for(WebView* view);
    void window_destroyed(WebView* view);
    bool close_requested(WebView* view);
    // Whether transparent window pixels are blended (a compositor runs).
    bool composited() const { return composited_; }
    // A call from a page. A command that only writes a file runs on a later
    // turn of the event loop, and a call of it that arrives before then takes
    // the place of the waiting one, whose caller gets the result of the call
    // actually run: a page that calls faster than the disk writes (a resize
    // grip, or a page gone wrong) costs one write per frame, not one per
    // call, and the other windows' calls are answered in between.
    void invoke(Bridge* bridge, int id, const std::string& command, const std::string& args,
                WebView* sender);

    // Runs the waiting writes now.
    void flush_writes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Caller {
        QPointer<Bridge> bridge;
        int id;
    };
    // The newest waiting call of one writing command, and everyone waiting on it.
    struct PendingWrite {
        std::string command;
        std::string args;
        QPointer<WebView> sender;
        std::vector<Caller> callers;
    };
    void run_now(const std::string& command, const std::string& args, WebView* sender,
                 std::vector<Caller> callers);
    void apply_writes();
    Result<QtWindow*> add_window(const WindowDefinition& definition);

    QMenu* build_menu(const std::vector<MenuEntry>& entries, QWidget* parent);

    ShellHandlers handlers_;
    QString bridge_token_;
    QUrl portfolio_url_;
    QWebEngineProfile* profile_ = nullptr;
    std::map<std::string, std::unique_ptr<QtWindow>> windows_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> tray_menu_;
    // What the tray shows now: its day text ("" for the program's image) and
    // tooltip, so an unchanged status draws nothing again.
    QString tray_day_;
    QString tray_tooltip_;
    // A status the widget reported before the tray was made; the tray shows
    // it when it comes.
    std::optional<std::pair<std::optional<std::string>, std::string>> early_tray_status_;
    std::function<void()> after_first_report_;
    void run_after_first_report();
    class DesktopLook* desktop_look_ = nullptr;
    bool composited_ = true;
    // In the order of each command's newest call.
    std::vector<PendingWrite> writes_;
    bool writes_posted_ = false;
    bool write_arrived_since_post_ = false;
    bool writes_first_turn_ = false;
    QElapsedTimer writes_waiting_;
    uint64_t user_presses_ = 0;
};

// `known_frame`: the frame the window had when last shown, for a window that
// has none to measure now.
void fit_into_work_area(WebView* view, QMargins known_frame = {});

// Physical-pixel geometry of a window on the X11 (or other) desktop.
Monitor monitor_of(const class QScreen* screen);

}  // namespace kelvora
