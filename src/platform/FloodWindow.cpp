/*
 * Counts events against a limit inside a window that the first event opens, and hands the number
 * of refused ones to the callback when the timer ends the window.
 */
#include "platform/FloodWindow.h"

#include "platform/Clock.h"

namespace quorvane {

FloodWindow::FloodWindow(Clock& clock, int limit, std::chrono::milliseconds length,
                         std::function<void(qint64 dropped)> onDropped)
    : m_clock(clock), m_limit(limit), m_length(length), m_onDropped(std::move(onDropped))
{
}

FloodWindow::~FloodWindow() = default;

bool FloodWindow::admit()
{
    if (!m_timer) {
        m_timer = m_clock.createTimer();
        QObject::connect(m_timer.get(), &Timer::timeout, m_timer.get(), [this] { end(); });
    }
    // No running timer means no open window, so this event opens one with zeroed counts. With a
    // limit of 2, the third and fourth events are refused and end() reports 2.
    if (!m_timer->isActive()) {
        m_taken = 0;
        m_dropped = 0;
        m_timer->start(m_length, false);
    }
    if (m_taken >= m_limit) {
        ++m_dropped;
        return false;
    }
    ++m_taken;
    return true;
}

bool FloodWindow::isFull() const
{
    return m_taken >= m_limit && m_timer && m_timer->isActive();
}

void FloodWindow::end()
{
    const qint64 dropped = m_dropped;
    m_taken = 0;
    m_dropped = 0;
    if (dropped > 0 && m_onDropped)
        m_onDropped(dropped);
}

} // namespace quorvane
