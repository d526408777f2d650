/*
 * Sends a notification to the D-Bus service when the session bus is connected and otherwise shows
 * it as a tray message. Over D-Bus, the service's reply gives the notification an id, which is
 * stored with the caller's key; a later click signal brings that id back, and the key found for it
 * goes out with `activated`. The tray gives no ids, so there only the latest key is held. Calls
 * are asynchronous, and their watchers are children of the notifier, so a pending answer is
 * dropped when it is destroyed.
 */
#include "shell/notifications.h"

#include <QSystemTrayIcon>

#ifdef KELVORA_HAVE_DBUS_MENU
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#endif

namespace kelvora {

namespace {
#ifdef KELVORA_HAVE_DBUS_MENU
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A service that is slow to start is waited for (without blocking), a dead one
// not for long.
constexpr int call_timeout_ms = 5000;
// Asked while the Reminders pane waits for the answer.
constexpr int probe_timeout_ms = 1500;
#endif
}  // namespace

DesktopNotifier::DesktopNotifier(QString app_name, QString icon_name, QObject* parent)
    : QObject(parent), app_name_(std::move(app_name)), icon_name_(std::move(icon_name)) {}

// Over the bus, `answer` runs later, and an error reply or a timeout counts as no; without a bus
// it runs before this method returns.
void DesktopNotifier::probe(std::function<void(bool)> answer) {
#ifdef KELVORA_HAVE_DBUS_MENU
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                           QStringLiteral("GetServerInformation"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, probe_timeout_ms), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    answer(!finished->isError());
                });
        return;
    }
#endif
    answer(tray_ != nullptr && QSystemTrayIcon::supportsMessages());
}

bool DesktopNotifier::notify(const QString& title, const QString& body, const QString& key) {
#ifdef KELVORA_HAVE_DBUS_MENU
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Subscribed before the first Notify goes out, so that a click on that notification finds
        // the slots connected.
        if (!listening_) {
            bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(on_action(uint, QString)));
            bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                        SLOT(on_closed(uint, uint)));
            listening_ = true;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), app_name_);
        // The 0 asks for a new notification rather than replacing one, and -1 leaves the expiry to
        // the service. Actions come in pairs of key and label; "default" is the key on_action()
        // looks for.
        call << QStringLiteral("Kelvora") << uint(0) << icon_name_ << title << body
             << QStringList{QStringLiteral("default"), QStringLiteral("Open the calendar")} << hints
             << int(-1);
        // Answered later: a service that D-Bus first has to start must not hold
        // up the windows while it comes up.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, call_timeout_ms), this);
        // Captures copies of `key` and `title`, since the caller's strings may be gone when the
        // reply arrives.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, key, title](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    QDBusPendingReply<uint> reply = *finished;
                    if (reply.isValid())
                        keys_.insert(reply.value(), key);
                    else
                        emit refused(title, reply.error().message());
                });
        return true;
    }
#endif
    if (tray_ == nullptr || !QSystemTrayIcon::supportsMessages()) return false;
    // Connected once: a second connection would emit `activated` twice for one click.
    if (!listening_) {
        connect(tray_, &QSystemTrayIcon::messageClicked, this,
                [this] { emit activated(last_tray_key_); });
        listening_ = true;
    }
    last_tray_key_ = key;
    tray_->showMessage(title, body, QSystemTrayIcon::Information);
    return true;
}

void DesktopNotifier::on_action(uint id, const QString& action) {
    // With id 7 stored for key "a", action "default" on 7 emits "a"; an id not stored here is
    // ignored. The entry stays until on_closed() removes it.
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    if (action == QStringLiteral("default")) emit activated(it.value());
}

void DesktopNotifier::on_closed(uint id, uint) { keys_.remove(id); }

}  // namespace kelvora
