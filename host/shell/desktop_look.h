// The desktop's light or dark preference, followed live: the XDG desktop
// portal's org.freedesktop.appearance color-scheme on Linux, the "apps use
// light theme" setting on Windows.
#pragma once

#include <QObject>
#include <QString>

#if defined(KELVORA_HAVE_DBUS_MENU)
#include <QDBusMessage>
#endif

namespace kelvora {

class DesktopLook : public QObject {
    Q_OBJECT
public:
    explicit DesktopLook(QObject* parent = nullptr);

    // "dark", "light", or "" while the desktop states no preference (or
    // has not answered yet).
    QString color_scheme() const { return scheme_; }

    // Follows the desktop's changes from now on. Subscribing waits for the
    // bus to answer (a few milliseconds), so it is done once the program
    // has started rather than while its first page waits; the look is read
    // again then, so a change made meanwhile is not missed.
    void follow();

signals:
    void changed();

#if defined(KELVORA_HAVE_DBUS_MENU)
private slots:
    // The portal's SettingChanged(namespace, key, value).
    void setting_changed(const QDBusMessage& message);

private:
    // Asks the portal with `method`; on failure with `fallback`, if any.
    void ask(const QString& method, const QString& fallback);
#endif

private:
    void take(const QString& scheme);
    void read();

    QString scheme_;
    bool following_ = false;
};

}  // namespace kelvora
