// One timer to a wall-clock moment. On Linux a timerfd on CLOCK_REALTIME with
// an absolute time fires at that moment even across a suspend, and tells when
// the clock is set (a jump, a time-zone change is the caller's to notice);
// elsewhere a single-shot timer to the moment, re-armed by the caller when
// the program sees the time has changed.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

class QSocketNotifier;

namespace kelvora {

class WallClockTimer final : public QObject {
    Q_OBJECT
public:
    explicit WallClockTimer(QObject* parent = nullptr);
    ~WallClockTimer() override;

    // Fires `fired` at `epoch_ms` (now if it has passed); replaces any earlier arming.
    void arm(std::int64_t epoch_ms);
    void disarm();

signals:
    void fired();
    // The system clock was set while armed: the moment wants working out again.
    void clock_changed();

private:
    void on_readable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer fallback_;
};

}  // namespace kelvora
