#pragma once

#include <QJsonObject>

namespace quorvane {

class Clock;
class EventTracker;

// The analytics of clicks on job notifications: "Job Opened" with the push's ids and company,
// and how long the push took from the service to the click.
class NotificationAnalytics {
public:
    // `tracker` may be null: then nothing is counted.
    NotificationAnalytics(Clock& clock, EventTracker* tracker);

    // `payload`: the clicked notification's push payload.
    void trackJobOpened(const QJsonObject& payload);

private:
    Clock& m_clock;
    EventTracker* m_tracker;
};

} // namespace quorvane
