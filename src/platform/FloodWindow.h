#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

class Clock;
class Timer;

// At most `limit` events per window of `length`, the window opening with its first event.
// Events past the limit are counted, and the window's end reports their number once (when
// there were any), so that a flood costs one log line per window rather than one per event.
class FloodWindow {
public:
    FloodWindow(Clock& clock, int limit, std::chrono::milliseconds length,
                std::function<void(qint64 dropped)> onDropped);
    ~FloodWindow();
    FloodWindow(const FloodWindow&) = delete;
    FloodWindow& operator=(const FloodWindow&) = delete;

    // Counts one event: true when it fits into the window, false when it is to be dropped.
    bool admit();
    // The window is open and has taken its `limit`: whatever comes now is dropped.
    bool isFull() const;

private:
    void end();

    Clock& m_clock;
    int m_limit;
    std::chrono::milliseconds m_length;
    std::function<void(qint64)> m_onDropped;
    std::unique_ptr<Timer> m_timer;
    int m_taken = 0;
    qint64 m_dropped = 0;
};

} // namespace quorvane
