#include "platform/Clock.h"

#include "platform/DeleteLater.h"

#include <QTimer>

#include <coroutine>

#include <algorithm>

namespace quorvane {

namespace {

// Resumes the coroutine directly from the timer's signal (QCoro's signal awaiter resumes through
// the event queue), so a ManualClock's advance() runs the code after a sleep before it returns.
struct TimeoutAwaiter {
    Timer* timer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject::connect(
            timer, &Timer::timeout, timer, [handle] { handle.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    // The timer is still emitting when the coroutine resumes and may end; delete it later.
    std::unique_ptr<Timer, DeleteLater> timer(createTimer().release());
    timer->start(delay, false);
    co_await TimeoutAwaiter{timer.get()};
}

void Clock::singleShot(std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> callback)
{
    // The timer is owned by the context, so it dies with it; it deletes itself once fired.
    Timer* timer = createTimer().release();
    timer->setParent(context);
    QObject::connect(timer, &Timer::timeout, context, [timer, callback = std::move(callback)]() {
        timer->deleteLater();
        callback();
    });
    timer->start(delay, false);
}

namespace {

class SystemTimer final : public Timer {
public:
    SystemTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        m_timer.setSingleShot(!repeating);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Timer> SystemClock::createTimer()
{
    return std::make_unique<SystemTimer>();
}

SystemClock& SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

class ManualTimer final : public Timer {
public:
    explicit ManualTimer(ManualClock* clock) : m_clock(clock) { m_clock->m_timers.push_back(this); }
    ~ManualTimer() override
    {
        if (m_clock) {
            auto& timers = m_clock->m_timers;
            timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        }
    }
    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        m_interval = std::max<qint64>(interval.count(), 0);
        m_repeating = repeating;
        m_active = true;
        m_due = m_clock ? m_clock->m_elapsedMs + m_interval : 0;
        m_order = m_clock ? ++m_clock->m_sequence : 0;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    ManualClock* m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    quint64 m_order = 0;
    bool m_repeating = false;
    bool m_active = false;
};

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

ManualClock::~ManualClock()
{
    for (ManualTimer* t : m_timers)
        t->m_clock = nullptr;
}

std::unique_ptr<Timer> ManualClock::createTimer()
{
    return std::make_unique<ManualTimer>(this);
}

int ManualClock::activeTimerCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(),
                             [](const ManualTimer* t) { return t->m_active; }));
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_elapsedMs + std::max<qint64>(by.count(), 0);
    for (;;) {
        // Timers may be created, stopped or destroyed by the callbacks we run, so look the next
        // one up afresh each round instead of iterating a list that can change under us.
        ManualTimer* next = nullptr;
        for (ManualTimer* t : m_timers) {
            if (!t->m_active || t->m_due > target)
                continue;
            if (!next || t->m_due < next->m_due ||
                (t->m_due == next->m_due && t->m_order < next->m_order))
                next = t;
        }
        if (!next)
            break;
        m_now = m_now.addMSecs(next->m_due - m_elapsedMs);
        m_elapsedMs = next->m_due;
        if (next->m_repeating) {
            // A zero interval would fire forever within one advance(); treat it as 1 ms.
            next->m_due += std::max<qint64>(next->m_interval, 1);
            next->m_order = ++m_sequence;
        } else {
            next->m_active = false;
        }
        emit next->timeout();
    }
    m_now = m_now.addMSecs(target - m_elapsedMs);
    m_elapsedMs = target;
}

} // namespace quorvane
