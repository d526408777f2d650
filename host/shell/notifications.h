// Desktop notifications: the freedesktop notification service over D-Bus
// (org.freedesktop.Notifications) where there is a session bus, else the
// tray's balloon (Windows). A click on a notification is reported with the
// key it was shown with.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QSystemTrayIcon;

namespace kelvora {

class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    // `icon_name`: the installed icon's name, or a file path, for the service.
    DesktopNotifier(QString app_name, QString icon_name, QObject* parent = nullptr);

    // Shows one notification; false when there is no way to show one. Over
    // D-Bus the service answers later, and `refused` tells when it does not take it.
    bool notify(const QString& title, const QString& body, const QString& key);
    // Tells `answer` whether a notification service answers on the bus now;
    // asked without blocking, so the windows are answered while a service
    // that hangs is waited for.
    void probe(std::function<void(bool)> answer);
    // The tray whose balloon serves where there is no bus.
    void set_tray(QSystemTrayIcon* tray) { tray_ = tray; }

signals:
    void activated(const QString& key);
    void refused(const QString& title, const QString& why);

private slots:
    void on_action(uint id, const QString& action);
    void on_closed(uint id, uint reason);

private:
    QString app_name_;
    QString icon_name_;
    QSystemTrayIcon* tray_ = nullptr;
    QHash<uint, QString> keys_;
    QString last_tray_key_;
    bool listening_ = false;
};

}  // namespace kelvora
