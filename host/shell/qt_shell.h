// The Qt implementation of the window shell: one QWebEngineView per window,
// all sharing one in-memory profile that serves the page set at
// kelvora://app/ and carries the bridge script.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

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
    std::function<Result<nlohmann::ordered_json>(const std::string& name, const std::string& args,
                                                 Window* sender)>
        command;
    // The rejection a set_widget_size call would get for its arguments, if any.
    std::function<Status(const std::string& args)> check_widget_size;
    // `checked`: for a check item, the state its mark offered (the mark after
    // the choice); none for a plain item.
    std::function<void(const std::string& id, std::optional<bool> checked)> menu_item;
    // The tray menu is about to be shown: its marks are brought up to date.
    std::function<void()> tray_menu_opening;
    std::function<void(const TrayEvent& event)> tray_event;
    // true lets the close go ahead (the window is destroyed).
    std::function<bool(Window& window)> close_requested;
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

    WebView* view() const { return view_; }

private:
    bool frameless() const;

    QtShell& shell_;
    std::string label_;
    QPointer<WebView> view_;
    // Where the window was when it was last hidden (physical pixels).
    std::optional<Point> hidden_at_;
};

class QtShell final : public QObject, public Shell {
    Q_OBJECT
public:
    // `portfolio_url`: the maker's site, the one origin pages may frame.
    QtShell(ShellHandlers handlers, const std::string& portfolio_url);
    ~QtShell() override;

    // Creates the windows of the definitions in order; the first failure
    // stops start-up. The hidden windows' pages load once the first shown
    // page has loaded (or when shown, if sooner): one renderer thread serves
    // every page, so the widget is not kept waiting behind the others.
    Status start(const std::vector<WindowDefinition>& definitions);
    // Sets the window icon of every window; failures are skipped.
    void set_window_icons();

    Window* find_window(const std::string& label) override;
    Result<std::optional<Monitor>> primary_monitor() override;
    Result<std::vector<Monitor>> monitors() override;
    bool tray_available() override;
    bool can_place_windows() override;
    Result<Window*> create_window(const WindowDefinition& definition) override;
    Status broadcast(const std::string& event, const nlohmann::ordered_json& payload) override;
    Status popup_menu(Window& window, const std::vector<MenuEntry>& entries) override;
    Status create_tray(const std::string& tooltip, const std::vector<MenuEntry>& menu) override;
    Status set_tray_check(const std::string& id, bool checked) override;
    Result<std::optional<std::string>> ask_save_path(Window* parent,
                                                     const std::string& suggested_name) override;
    void request_exit(int code) override;

    // Used by the bridge.
    const ShellHandlers& handlers() const { return handlers_; }
    const QString& bridge_token() const { return bridge_token_; }
    const QUrl& portfolio_url() const { return portfolio_url_; }
    QtWindow* window_for(WebView* view);
    void window_destroyed(WebView* view);
    bool close_requested(WebView* view);
    // Whether transparent window pixels are blended (a compositor runs).
    bool composited() const { return composited_; }
    // A set_widget_size call from a page. It runs on a later turn of the event
    // loop; a call that arrives before then takes the place of the waiting
    // one, whose caller gets the result of the size actually applied.
    void queue_widget_size(Bridge* bridge, int id, const std::string& args, WebView* sender);

private:
    struct SizeCaller {
        QPointer<Bridge> bridge;
        int id;
    };
    void apply_widget_size();
    Result<QtWindow*> add_window(const WindowDefinition& definition);

    QMenu* build_menu(const std::vector<MenuEntry>& entries, QWidget* parent);

    ShellHandlers handlers_;
    QString bridge_token_;
    QUrl portfolio_url_;
    QWebEngineProfile* profile_ = nullptr;
    std::map<std::string, std::unique_ptr<QtWindow>> windows_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> tray_menu_;
    bool composited_ = true;
    std::vector<SizeCaller> size_callers_;
    std::string size_args_;
    QPointer<WebView> size_sender_;
    bool size_posted_ = false;
    bool size_arrived_since_post_ = false;
    bool size_first_turn_ = false;
    QElapsedTimer size_waiting_;
};

void fit_into_work_area(WebView* view);

// Physical-pixel geometry of a window on the X11 (or other) desktop.
Monitor monitor_of(const class QScreen* screen);

}  // namespace kelvora
