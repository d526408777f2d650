// Drives the reminders: one wall-clock timer to the next due one, the due ones
// shown as desktop notifications, a click on one opening the calendar on its
// day. Sits above the logic (app/) and the shell, as main.cpp does.
#pragma once

#include <QObject>

#include "app/context.h"
#include "shell/notifications.h"
#include "shell/wall_clock_timer.h"

namespace kelvora {

class ReminderDriver final : public QObject {
    Q_OBJECT
public:
    explicit ReminderDriver(AppContext& context, QObject* parent = nullptr);

    // Starts showing reminders, with the tray whose balloon serves where
    // there is no notification bus: until then a due reminder waits (it
    // would be taken and lost with no way to show it).
    void start(QSystemTrayIcon* tray);
    // Shows what is due now and arms the timer to the next one.
    void rearm();

private:
    void open_day(const QString& key);

    AppContext& context_;
    DesktopNotifier notifier_;
    WallClockTimer timer_;
    bool started_ = false;
};

}  // namespace kelvora
