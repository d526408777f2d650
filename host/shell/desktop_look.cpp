#include "shell/desktop_look.h"

#include <QVariant>

#include <utility>

#if defined(Q_OS_WIN)
#include <QSettings>
#include <QTimer>
#endif
#if defined(KELVORA_HAVE_DBUS_MENU)
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace kelvora {
namespace {

#if defined(KELVORA_HAVE_DBUS_MENU)
const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings_interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString color_scheme_key = QStringLiteral("color-scheme");
// A portal that does not answer soon is not waited for: the pages start light.
constexpr int portal_timeout_ms = 3000;

// The portal wraps the value once (ReadOne) or twice (the older Read).
QVariant unwrapped(QVariant value) {
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// 1: prefers dark, 2: prefers light, 0 (or anything else): no preference.
QString scheme_of(const QVariant& value) {
    bool ok = false;
    const uint number = unwrapped(value).toUInt(&ok);
    if (!ok) return {};
    if (number == 1) return QStringLiteral("dark");
    if (number == 2) return QStringLiteral("light");
    return {};
}
#endif

}  // namespace

DesktopLook::DesktopLook(QObject* parent) : QObject(parent) {
#if defined(Q_OS_WIN)
    read();
    // Windows announces the change only to top-level windows' message loops;
    // a look once a few seconds is simpler and enough for a colour change.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &DesktopLook::read);
    timer->start(5000);
#elif defined(KELVORA_HAVE_DBUS_MENU)
    read();
#endif
}

void DesktopLook::follow() {
#if defined(KELVORA_HAVE_DBUS_MENU)
    if (std::exchange(following_, true)) return;
    QDBusConnection::sessionBus().connect(portal_service, portal_path, settings_interface,
                                          QStringLiteral("SettingChanged"), this,
                                          SLOT(setting_changed(QDBusMessage)));
    // A change made before the signal was connected is read here.
    read();
#endif
}

void DesktopLook::take(const QString& scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

void DesktopLook::read() {
#if defined(Q_OS_WIN)
    QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (!light.isValid()) return take({});
    take(light.toInt() == 0 ? QStringLiteral("dark") : QStringLiteral("light"));
#elif defined(KELVORA_HAVE_DBUS_MENU)
    // ReadOne (portal version 2) first; a portal without it answers Read.
    ask(QStringLiteral("ReadOne"), QStringLiteral("Read"));
#endif
}

#if defined(KELVORA_HAVE_DBUS_MENU)
void DesktopLook::ask(const QString& method, const QString& fallback) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portal_service, portal_path, settings_interface, method);
    call << appearance << color_scheme_key;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, portal_timeout_ms), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fallback](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusVariant> reply = *finished;
                if (reply.isError()) {
                    if (!fallback.isEmpty()) ask(fallback, {});
                    return;
                }
                take(scheme_of(QVariant::fromValue(reply.value())));
            });
}

void DesktopLook::setting_changed(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 3 || args[0].toString() != appearance ||
        args[1].toString() != color_scheme_key)
        return;
    take(scheme_of(args[2]));
}
#endif

}  // namespace kelvora
