#pragma once

#include "fakeservice/FakeService.h"

#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

namespace quorvane::test {

class AuthRoutes;
class EmailAuthRoutes;
class NotificationSocketRoutes;
class PushRoutes;
class FeedDemoRoutes;
class RestRoutes;

// The stand-in service as a program serves it for local runs: one FakeService with every route
// set installed and demo data behind them. Each area adds its routes in installRoutes().
//
// While it listens, a new job appears every so often (45 to 90 s by default): it is put at the
// top of the feed and announced to every open notification socket with a "notification" frame.
//
//   DemoService demo({.newJobMinMs = 50, .newJobMaxMs = 80});
//   demo.listen(0);
//   connect(&demo, &DemoService::jobAnnounced, ...);
class DemoService : public QObject {
    Q_OBJECT
public:
    struct Settings {
        // The wait before each new job is drawn from [newJobMinMs, newJobMaxMs]; a minimum of 0
        // or less turns new jobs off.
        int newJobMinMs = 45000;
        int newJobMaxMs = 90000;
        // The appcast offers a version newer than the build's (else the build's own).
        bool announceUpdate = false;
    };

    explicit DemoService(QObject* parent = nullptr);
    explicit DemoService(Settings settings, QObject* parent = nullptr);
    ~DemoService() override;

    bool listen(quint16 port, const QHostAddress& address = QHostAddress::LocalHost);
    FakeService& service() { return m_service; }
    // The e-mail code sign-in's state; the program points its onCodeIssued at the console.
    EmailAuthRoutes& emailAuth() { return *m_emailAuth; }
    RestRoutes& rest() { return *m_rest; }
    AuthRoutes& tokens() { return *m_tokens; }
    NotificationSocketRoutes& socket() { return *m_socket; }
    PushRoutes& push() { return *m_push; }
    // The applies' pace and outcomes, and the console lines of the feed's row actions.
    FeedDemoRoutes& feedDemo() { return *m_feedDemo; }

    // Adds one new job at the top of the feed and announces it; returns the frame's "data".
    QJsonObject addNewJob();

    // A session handed out to the demo user (the address of the seeded profile) as its
    // user-pool sign-in hands one out: the REST routes take its ID token and the pool's refresh
    // takes its refresh token, so an app that finds these in its credential store starts
    // signed in.
    struct IssuedSession {
        QString email;
        QString idToken;
        QString accessToken;
        QString refreshToken;
    };
    IssuedSession issueDemoSession();

signals:
    void jobAnnounced(const QJsonObject& data);
    // The app's product-analytics client sent an event to "/capture/" (the name only).
    void eventCaptured(const QString& name);

private:
    void installRoutes();
    void scheduleNewJob();

    Settings m_settings;
    FakeService m_service;
    std::shared_ptr<EmailAuthRoutes> m_emailAuth;
    std::shared_ptr<AuthRoutes> m_tokens;
    std::shared_ptr<RestRoutes> m_rest;
    std::shared_ptr<PushRoutes> m_push;
    std::shared_ptr<FeedDemoRoutes> m_feedDemo;
    NotificationSocketRoutes* m_socket = nullptr; // owned by m_service
    QTimer m_newJobTimer;
    QRandomGenerator m_random{20260102};
};

} // namespace quorvane::test
