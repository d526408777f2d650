#include "reminder_driver.h"

#include <QDateTime>
#include <QStringList>

#include "app/config.h"
#include "app/secondary_windows.h"
#include "core/log.h"

namespace kelvora {

namespace {

const QString wall_format = QStringLiteral("yyyy-MM-ddTHH:mm");

}  // namespace

ReminderDriver::ReminderDriver(AppContext& context, QObject* parent)
    : QObject(parent),
      context_(context),
      notifier_(QString::fromUtf8(config::app_identifier),
                QString::fromUtf8(config::app_identifier)) {
    connect(&timer_, &WallClockTimer::fired, this, &ReminderDriver::rearm);
    // A clock set forward may have passed a reminder, one set back moves the next.
    connect(&timer_, &WallClockTimer::clock_changed, this, &ReminderDriver::rearm);
    connect(&notifier_, &DesktopNotifier::activated, this, &ReminderDriver::open_day);
    connect(&notifier_, &DesktopNotifier::refused, this,
            [](const QString& title, const QString& why) {
                log_problem(LogLevel::warning, "reminders",
                            "the notification service did not take the reminder \"" +
                                title.toStdString() + "\": " + why.toStdString());
            });
    context_.reminders.changed = [this] { rearm(); };
    context_.reminders.service_status = [this](std::function<void(std::string)> answer) {
        notifier_.probe([answer = std::move(answer)](bool answers) {
            answer(answers ? "available" : "unavailable");
        });
    };
}

void ReminderDriver::start(QSystemTrayIcon* tray) {
    notifier_.set_tray(tray);
    started_ = true;
    rearm();
}

void ReminderDriver::rearm() {
    if (!started_) return;
    const std::string now = QDateTime::currentDateTime().toString(wall_format).toStdString();
    for (const Reminder& reminder : take_due_reminders(context_, now)) {
        const QString key = QStringLiteral("%1-%2-%3")
                                .arg(reminder.day.year)
                                .arg(reminder.day.month)
                                .arg(reminder.day.day);
        if (!notifier_.notify(QString::fromStdString(reminder.title),
                              QString::fromStdString(reminder.body), key))
            log_problem(LogLevel::warning, "reminders",
                        "no notification service took the reminder \"" + reminder.title + "\"");
    }
    auto next = next_reminder_time(context_, now);
    if (!next) {
        timer_.disarm();
        return;
    }
    const QDateTime at = QDateTime::fromString(QString::fromStdString(*next), wall_format);
    if (!at.isValid()) {
        timer_.disarm();
        return;
    }
    timer_.arm(at.toMSecsSinceEpoch());
}

void ReminderDriver::open_day(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('-'));
    if (parts.size() != 3) return;
    context_.reminders.wanted_day = BsDay{parts[0].toInt(), parts[1].toInt(), parts[2].toInt()};
    show_calendar_window(context_);
    // A page that is loaded takes the day now; one loaded later asks at its start.
    (void)context_.shell.broadcast("wanted-day", nlohmann::ordered_json(nullptr));
}

}  // namespace kelvora
