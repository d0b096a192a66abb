#pragma once

// One signed-in session against the stand-in service's REST routes, a ManualClock, the event
// hub and a recorder of analytics events, with the feed model built on them.
//
//   FeedHarness h;
//   QVERIFY(h.start());
//   h.rest->jobs = {h.job(1, 60), h.job(2, 30)};
//   NotificationViewModel& model = h.create();
//   model.loadJobs();
//   QTRY_VERIFY(!model.isLoading());

#include "api/APIService.h"
#include "fakeservice/RestRoutes.h"
#include "feed/NotificationViewModel.h"
#include "platform/AppEvents.h"
#include "session/SessionHarness.h"

#include <QJsonArray>
#include <QMutex>
#include <QPair>
#include <QVariantMap>

#include <memory>

namespace quorvane::test {

// Every message of every category while it lives.
class FeedLogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    FeedLogCapture()
    {
        // Set before the handler goes in, so the first message already finds its capture.
        s_current = this;
        m_previous = qInstallMessageHandler(&FeedLogCapture::handle);
    }
    ~FeedLogCapture()
    {
        // The old handler goes back first; only then may the pointer that handle() reads be
        // cleared.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // A copy's destructor would restore the handler a second time and clear s_current under the
    // original.
    FeedLogCapture(const FeedLogCapture&) = delete;
    FeedLogCapture& operator=(const FeedLogCapture&) = delete;

    // Texts of the feed model's category at `type`.
    QStringList texts(QtMsgType type) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList result;
        for (const Line& line : m_lines) {
            if (line.category == QLatin1String("quorvane.ViewModel") && line.type == type)
                result << line.text;
        }
        return result;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    // Static because Qt takes a plain function pointer. Messages are stored and not passed on to
    // the previous handler, so they don't reach the test output.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        FeedLogCapture* self = s_current;
        if (!self)
            return;
        // Qt calls the handler on whichever thread logs, hence the lock here and in the readers.
        QMutexLocker lock(&self->m_mutex);
        self->m_lines.append({type, QString::fromLatin1(context.category), text});
    }

    static inline FeedLogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};

struct FeedHarness {
    SessionHarness session;
    // Initialised from session.fake, so it has to stay declared after session.
    std::shared_ptr<RestRoutes> rest = installRestRoutes(session.fake);
    AppEvents events;
    QList<QPair<QString, QVariantMap>> tracked;
    std::unique_ptr<NotificationViewModel> model;

    // The model holds pointers to the clock and events and callbacks into this harness, so it goes
    // before them.
    ~FeedHarness() { model.reset(); }

    bool start()
    {
        if (!session.listen())
            return false;
        // Puts the service on the manual clock, so its times agree with those job() derives from
        // now().
        rest->now = [this] { return session.clock.now(); };
        session.createAuth();
        session.signInNative(session.defaultUser, 7 * 86400);
        return true;
    }

    FeedServices services()
    {
        FeedServices services;
        services.api = [this] {
            return APIService(session.config(), session.network, *session.auth);
        };
        services.clock = &session.clock;
        services.events = &events;
        services.tovrakState = session.tovrak.get();
        services.track = [this](const QString& event, const QVariantMap& properties) {
            tracked.append({event, properties});
        };
        services.sessionGeneration = [this] { return session.auth->sessionGeneration(); };
        return services;
    }

    NotificationViewModel& create()
    {
        model = std::make_unique<NotificationViewModel>(services());
        return *model;
    }

    QDateTime now() const { return session.clock.now(); }

    // A job shown `secondsAgo` before now (whole seconds unless `ms` is given).
    QJsonObject job(qint64 id, qint64 secondsAgo, qint64 ms = 0) const
    {
        // Job 8 gets "Company 1" like job 1, since 8 % 7 is 1. The ms part moves the time forward:
        // job(1, 60, 250) is shown 59.75 s ago.
        QJsonObject object = RestRoutes::makeJob(id, QStringLiteral("Job %1").arg(id),
                                                 QStringLiteral("Company %1").arg(id % 7),
                                                 now().addSecs(-secondsAgo).addMSecs(ms));
        object.insert(QStringLiteral("is_apply_supported"), true);
        return object;
    }

    // A feed reply as the service writes it, for a scripted page.
    static QJsonObject page(const QList<QJsonObject>& jobs, bool hasMore,
                            const QString& nextCursor = {})
    {
        QJsonArray list;
        for (const QJsonObject& job : jobs)
            list.append(job);
        QJsonObject reply{{QStringLiteral("jobs"), list}, {QStringLiteral("has_more"), hasMore}};
        // An empty cursor leaves the key out of the reply altogether.
        if (!nextCursor.isEmpty())
            reply.insert(QStringLiteral("next_cursor"), nextCursor);
        return reply;
    }

    void enqueueFeed(const QJsonObject& reply, int delayMs = 0)
    {
        session.fake.enqueue("GET", RestRoutes::feedPath,
                             ScriptedReply::json(200, reply).withDelay(delayMs));
    }

    int feedRequests() const { return session.fake.count(RestRoutes::feedPath); }

    // The held jobs' ids, top first.
    QList<qint64> ids() const
    {
        // Reads through model, so create() must have run.
        QList<qint64> result;
        for (const Job& job : model->jobList())
            result.append(job.id);
        return result;
    }
};

} // namespace quorvane::test
