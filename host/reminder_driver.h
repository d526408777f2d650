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

    // Shows what is due now and arms the timer to the next one.
    void rearm();
    DesktopNotifier& notifier() { return notifier_; }

private:
    void open_day(const QString& key);

    AppContext& context_;
    DesktopNotifier notifier_;
    WallClockTimer timer_;
};

}  // namespace kelvora
