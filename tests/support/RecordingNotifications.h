#pragma once

// A DesktopNotifications for tests: records every post and removal, keeps what is "shown", and
// lets the test click or close a notification as a user (or the server) would.
//
//   RecordingNotifications notifications;
//   ... code under test posts ...
//   QCOMPARE(notifications.posted.size(), 1);
//   notifications.click(notifications.posted.last().identifier);

#include "platform/DesktopNotifications.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace quorvane::test {

class RecordingNotifications final : public DesktopNotifications {
public:
    using DesktopNotifications::DesktopNotifications;

    QCoro::Task<bool> isAvailable() override
    {
        ++availabilityChecks;
        co_return available;
    }

    QCoro::Task<bool> post(DesktopNotification notification) override
    {
        posted << notification;
        if (!available || !accept)
            co_return false;
        if (refuseImages && !notification.image.isNull())
            co_return false;
        m_shown.insert(notification.identifier, notification.userInfo);
        co_return true;
    }

    void remove(const QString& identifier) override
    {
        removed << identifier;
        if (m_shown.remove(identifier) > 0)
            emit closed(identifier);
    }

    QStringList delivered() const override { return m_shown.keys(); }
    QVariantMap userInfo(const QString& identifier) const override
    {
        return m_shown.value(identifier);
    }

    // As the server would report them.
    void click(const QString& identifier) { emit activated(identifier, m_shown.value(identifier)); }
    void closeByUser(const QString& identifier)
    {
        if (m_shown.remove(identifier) > 0)
            emit closed(identifier);
    }
    // Shows a notification as if an earlier run or another path had posted it.
    void show(const QString& identifier, const QVariantMap& info)
    {
        m_shown.insert(identifier, info);
    }

    bool available = true;     // a notification server answers
    bool accept = true;        // it takes the notifications
    bool refuseImages = false; // it refuses those with image data (not those with a path)
    int availabilityChecks = 0;
    QList<DesktopNotification> posted;
    QStringList removed;

private:
    QMap<QString, QVariantMap> m_shown;
};

} // namespace quorvane::test
