#pragma once

#include <QString>
#include <QVariantMap>

namespace quorvane {

// Where an analytics event goes: the analytics facade (AnalyticsService), behind the app's
// adapter. Code below the app is handed one rather than reaching for the shared facade.
class EventTracker {
public:
    virtual ~EventTracker() = default;
    virtual void track(const QString& event, const QVariantMap& properties) = 0;
};

} // namespace quorvane
