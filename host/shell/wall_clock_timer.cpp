#include "shell/wall_clock_timer.h"

#include <QDateTime>
#include <QSocketNotifier>

#include <algorithm>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace kelvora {

WallClockTimer::WallClockTimer(QObject* parent) : QObject(parent) {
    fallback_.setSingleShot(true);
    fallback_.setTimerType(Qt::CoarseTimer);
    connect(&fallback_, &QTimer::timeout, this, &WallClockTimer::fired);
#ifdef __linux__
    fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &WallClockTimer::on_readable);
    }
#endif
}

WallClockTimer::~WallClockTimer() {
#ifdef __linux__
    if (fd_ >= 0) ::close(fd_);
#endif
}

void WallClockTimer::arm(std::int64_t epoch_ms) {
#ifdef __linux__
    if (fd_ >= 0) {
        itimerspec moment{};
        // Zero would disarm: a moment already past fires at the next nanosecond.
        const std::int64_t ms = std::max<std::int64_t>(epoch_ms, 1);
        moment.it_value.tv_sec = ms / 1000;
        moment.it_value.tv_nsec = (ms % 1000) * 1000000;
        if (timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &moment, nullptr) ==
            0)
            return;
    }
#endif
    const std::int64_t wait = epoch_ms - QDateTime::currentMSecsSinceEpoch();
    // QTimer takes an int of milliseconds: a far moment is approached in steps.
    fallback_.start(static_cast<int>(std::clamp<std::int64_t>(wait, 0, 24LL * 3600 * 1000)));
}

void WallClockTimer::disarm() {
    fallback_.stop();
#ifdef __linux__
    if (fd_ >= 0) {
        itimerspec none{};  // a zero moment disarms
        timerfd_settime(fd_, 0, &none, nullptr);
    }
#endif
}

void WallClockTimer::on_readable() {
#ifdef __linux__
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(fd_, &expirations, sizeof expirations);
    if (got < 0 && errno == ECANCELED) {
        emit clock_changed();
        return;
    }
    if (got == static_cast<ssize_t>(sizeof expirations)) emit fired();
#endif
}

}  // namespace kelvora
