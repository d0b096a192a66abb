/*
 * Extends the demo's application list with twelve altered copies of held entries, aged back from
 * `now`, and sorts the whole list again. It also queues failing replies for the autonomous switch
 * on the service. The first part edits the RestRoutes state directly, so the list has to be seeded
 * before it runs.
 */
#include "fakeservice/AutoApplyDemoRoutes.h"

#include <algorithm>

namespace quorvane::test {

void addAutoApplyDemoApplications(RestRoutes& routes, const QDateTime& now)
{
    // Besides leaving nothing to copy, an empty list would make the `% held` below a division by
    // zero.
    if (routes.applications.isEmpty())
        return;
    struct Extra {
        const char* status;
        const char* stage; // nullptr: none
        bool closed;
        bool ineligible;
        qint64 ageSeconds;
    };
    static const Extra extras[] = {
        {"queuing", nullptr, false, false, 40},
        {"pending", nullptr, false, false, 15 * 60},
        {"filling_form", nullptr, false, false, 2 * 3600},
        {"OK", nullptr, false, false, 5 * 3600},
        {"applied", "screen", false, false, 26 * 3600},
        {"confirmed", "interviewing", false, false, 50 * 3600},
        {"submitted", "offer", false, false, 4 * 86400},
        {"submitted", "rejected", false, false, 5 * 86400},
        {"timeout", nullptr, false, false, 6 * 86400},
        {"bot_blocked", nullptr, false, false, 9 * 86400},
        {"expired", nullptr, false, false, 12 * 86400},
        {"skipped", nullptr, false, true, 15 * 86400},
    };
    qint64 nextId = 0;
    // New ids continue from the highest one held, so a copy cannot share an id with an existing
    // application.
    for (const QJsonObject& application : std::as_const(routes.applications))
        nextId = std::max(nextId, application.value(QStringLiteral("id")).toInteger());
    // Fixed before the loop, so copies come from the original entries even as the list grows. With
    // 10 held, the picks are 0, 7, 4, 1 and so on.
    const qsizetype held = routes.applications.size();
    int index = 0;
    for (const Extra& extra : extras) {
        QJsonObject application = routes.applications.at((index * 7) % held);
        ++index;
        application.insert(QStringLiteral("id"), ++nextId);
        application.insert(QStringLiteral("job_id"), 780000 + nextId);
        application.insert(QStringLiteral("status"), QLatin1String(extra.status));
        const QDateTime created = now.addSecs(-extra.ageSeconds);
        application.insert(QStringLiteral("created_at"), isoMs(created));
        application.insert(QStringLiteral("submitted_at"), isoMs(created.addSecs(20)));
        // The source may carry a stage or flags of its own, which would otherwise leak into the
        // new state.
        application.remove(QStringLiteral("pipeline_stage"));
        application.remove(QStringLiteral("is_closed"));
        application.remove(QStringLiteral("is_ineligible"));
        if (extra.stage)
            application.insert(QStringLiteral("pipeline_stage"), QLatin1String(extra.stage));
        if (extra.closed)
            application.insert(QStringLiteral("is_closed"), true);
        if (extra.ineligible)
            application.insert(QStringLiteral("is_ineligible"), true);
        routes.applications.append(application);
    }
    std::stable_sort(routes.applications.begin(), routes.applications.end(),
                     [](const QJsonObject& a, const QJsonObject& b) {
                         // Compares text, which gives time order as long as the timestamps share
                         // one format and time zone.
                         return a.value(QStringLiteral("created_at")).toString() >
                                b.value(QStringLiteral("created_at")).toString();
                     });
}

void failNextAutonomousToggles(FakeService& service, int count)
{
    for (int i = 0; i < count; ++i)
        service.enqueue("POST", RestRoutes::autonomousPath,
                        ScriptedReply::detail(503, QStringLiteral("Auto-apply is unavailable")));
}

} // namespace quorvane::test
