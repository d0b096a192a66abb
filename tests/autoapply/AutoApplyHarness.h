#pragma once

// A signed-in session against the stand-in service with its REST routes, a TovrakState wired to
// the service, an event hub whose popover is open (the tab is seen) and a recording URL opener:
// what the auto-apply model and switch work with.

#include "autoapply/TovrakState.h"
#include "autoapply/TovrakStatusViewModel.h"
#include "fakeservice/RestRoutes.h"
#include "platform/AppEvents.h"
#include "platform/UrlOpener.h"
#include "session/SessionHarness.h"

#include <memory>

namespace quorvane::test {

struct AutoApplyHarness {
    SessionHarness session;
    std::shared_ptr<RestRoutes> rest = installRestRoutes(session.fake);
    AppEvents events;
    RecordingUrlOpener opener;

    bool start()
    {
        if (!session.listen())
            return false;
        rest->now = [this] { return session.clock.now(); };
        session.createAuth();
        session.signInNative(session.defaultUser, 3600);
        tovrak().setService(session.config(), session.network, *session.auth);
        emit events.popoverDidShow();
        return true;
    }

    TovrakState& tovrak() { return *session.tovrak; }
    AuthService& auth() { return *session.auth; }
    FakeService& fake() { return session.fake; }
    ManualClock& clock() { return session.clock; }
    Preferences& preferences() { return session.preferences; }

    TovrakStatusDependencies dependencies()
    {
        TovrakStatusDependencies d;
        d.config = session.config();
        d.network = &session.network;
        d.auth = session.auth.get();
        d.clock = &session.clock;
        d.events = &events;
        d.preferences = &session.preferences;
        d.tovrak = session.tovrak.get();
        d.opener = &opener;
        return d;
    }

    std::unique_ptr<TovrakStatusViewModel> makeModel()
    {
        return std::make_unique<TovrakStatusViewModel>(dependencies());
    }

    // `count` applications with ids from `firstId`, newest first, in several stages.
    QList<QJsonObject> applications(int count, qint64 firstId = 1)
    {
        QList<QJsonObject> list;
        for (int i = 0; i < count; ++i) {
            QJsonObject a = RestRoutes::makeApplication(
                firstId + i, 500 + firstId + i,
                i % 7 == 3 ? QStringLiteral("failed") : QStringLiteral("submitted"),
                QStringLiteral("Role %1").arg(firstId + i), QStringLiteral("Company"),
                session.clock.now().addSecs(-60 * i));
            if (i % 5 == 1)
                a.insert(QStringLiteral("pipeline_stage"), QStringLiteral("screen"));
            list.append(a);
        }
        return list;
    }

    int requestCount(const QString& path) { return session.fake.count(path); }
};

} // namespace quorvane::test
