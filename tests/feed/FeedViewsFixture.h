#pragma once

// What the feed screen's controllers run on in tests: the real session signed in against the
// stand-in service (its REST routes installed), a REST client per call, the manual clock,
// temporary preferences, and recorders for analytics events, the clipboard and the browser.

#include "api/APIService.h"
#include "fakeservice/RestRoutes.h"
#include "feed/FeedScreenController.h"
#include "platform/UrlOpener.h"
#include "session/SessionHarness.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

namespace quorvane::test {

struct FeedViewsFixture {
    struct Event {
        QString name;
        QVariantMap properties;
    };

    SessionHarness h;
    std::shared_ptr<RestRoutes> rest = installRestRoutes(h.fake);
    RecordingUrlOpener opener;
    QList<Event> events;
    QStringList copied;

    // Listens and signs in; false when the service could not start.
    bool start()
    {
        if (!h.listen())
            return false;
        rest->now = [this] { return h.clock.now(); };
        rest->surveyStatus = QJsonObject{{"should_show", false},
                                         {"question", ""},
                                         {"attempt_number", 0},
                                         {"days_since_signup", 0}};
        h.createAuth();
        h.signInNative(h.defaultUser, 3600);
        return true;
    }

    std::function<APIService()> api()
    {
        return [this] {
            if (!h.auth)
                throw std::runtime_error("no session in this test");
            return APIService(h.config(), h.network, *h.auth);
        };
    }

    FeedScreenServices screenServices()
    {
        FeedScreenServices s;
        s.api = api();
        s.clock = &h.clock;
        s.preferences = &h.preferences;
        s.opener = &opener;
        s.track = [this](const QString& name, const QVariantMap& properties) {
            events.append({name, properties});
        };
        s.copyText = [this](const QString& text) { copied.append(text); };
        s.webAppOrigin = QStringLiteral("https://app.quorvane.test");
        s.platform = h.config().platform;
        return s;
    }

    QList<Event> eventsNamed(const QString& name) const
    {
        QList<Event> out;
        for (const Event& event : events) {
            if (event.name == name)
                out.append(event);
        }
        return out;
    }
};

} // namespace quorvane::test
