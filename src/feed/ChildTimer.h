#pragma once

// Timers of the feed's parts: each is a child of the part that starts it, so that teardown takes
// it along, and one that is let go of is stopped at once and deleted later, because it may be
// let go of from inside its own tick.

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>

namespace quorvane {

inline Timer* makeChildTimer(Clock& clock, QObject* owner)
{
    Timer* timer = clock.createTimer().release();
    timer->setParent(owner);
    return timer;
}

inline void discardTimer(QPointer<Timer>& timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

inline void stopTimer(const QPointer<Timer>& timer)
{
    if (timer)
        timer->stop();
}

} // namespace quorvane
