#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvane {

// A single-shot or repeating timer made by a Clock. Destroying it stops it.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// Wall-clock time and timers, injectable so that long waits (cooldowns, back-off, polling
// windows) are tested by advancing a fake instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // Suspends the calling coroutine for `delay`. The timer lives in the coroutine frame, so a
    // destroyed coroutine leaves nothing behind.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // Runs `callback` once after `delay` unless `context` is gone by then.
    void singleShot(std::chrono::milliseconds delay, QObject* context,
                    std::function<void()> callback);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> createTimer() override;

    // The process-wide system clock.
    static SystemClock& instance();
};

// Test clock: time moves only through advance(), which fires due timers in order of their due
// time, moving now() to each one as it fires.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    std::unique_ptr<Timer> createTimer() override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime& now) { m_now = now; }

    // Timers that are active now (for tests that check nothing is left scheduled).
    int activeTimerCount() const;

private:
    friend class ManualTimer;
    QDateTime m_now;
    qint64 m_elapsedMs = 0; // time since construction; due times are measured on it
    std::vector<class ManualTimer*> m_timers;
    quint64 m_sequence = 0;
};

} // namespace quorvane
