/*
 * Builds the properties of one "Job Opened" event from a clicked push and hands them to the
 * tracker. Fields that are missing or of another type are left out, not sent as blanks.
 */
#include "notifications/NotificationAnalytics.h"

#include "api/DateParsing.h"
#include "notifications/JobPush.h"
#include "platform/Clock.h"
#include "platform/EventTracker.h"

#include <QVariantMap>

namespace quorvane {

NotificationAnalytics::NotificationAnalytics(Clock& clock, EventTracker* tracker)
    : m_clock(clock), m_tracker(tracker)
{
}

void NotificationAnalytics::trackJobOpened(const QJsonObject& payload)
{
    if (!m_tracker)
        return;
    QVariantMap properties{{QStringLiteral("source"), QStringLiteral("notification")}};
    for (const QString& key : {QStringLiteral("notification_id"), QStringLiteral("job_id"),
                               QStringLiteral("company_id")}) {
        if (const std::optional<qint64> value = pushInteger(payload, key))
            properties.insert(key, *value);
    }
    // pushText gives the same empty string for a missing name and an empty one, so presence is
    // asked separately; a name sent as "" is still recorded.
    if (hasPushText(payload, QStringLiteral("company_name")))
        properties.insert(QStringLiteral("company_name"),
                          pushText(payload, QStringLiteral("company_name")));
    // A click 2999 ms after sending counts as 2, and one 500 ms before it as 0.
    if (const std::optional<QDateTime> sentAt = parseInternetDateTimeWithFractionalSeconds(
            pushText(payload, QStringLiteral("sent_at")))) {
        // Whole seconds, truncated toward zero; negative when the sender's clock is ahead.
        properties.insert(QStringLiteral("latency_seconds"), sentAt->msecsTo(m_clock.now()) / 1000);
    }
    m_tracker->track(QStringLiteral("Job Opened"), properties);
}

} // namespace quorvane
