/*
 * Assembles the demo service by installing the route sets on one FakeService and feeding it new
 * jobs on a timer. The constructor wires the routes, and a successful listen() draws the first
 * wait. Each timeout then adds a job and draws the next wait. The token state is shared by the
 * sign-in and REST routes, which is why a session from issueDemoSession() is accepted by both.
 */
#include "fakeservice/DemoService.h"

#include "fakeservice/AppcastRoutes.h"
#include "fakeservice/AuthRoutes.h"
#include "fakeservice/AutoApplyDemoRoutes.h"
#include "fakeservice/BrowserAuthRoutes.h"
#include "fakeservice/DemoData.h"
#include "fakeservice/EmailAuthRoutes.h"
#include "fakeservice/FeedDemoRoutes.h"
#include "fakeservice/NotificationSocketRoutes.h"
#include "fakeservice/PushRoutes.h"
#include "fakeservice/RestRoutes.h"

#include <QDateTime>
#include <QJsonObject>

#include <algorithm>

namespace quorvane::test {

DemoService::DemoService(QObject* parent) : DemoService(Settings{}, parent) {}

DemoService::DemoService(Settings settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    installRoutes();
    // Single shot, because each wait is drawn afresh: the handler adds the job and then restarts
    // the timer itself.
    m_newJobTimer.setSingleShot(true);
    connect(&m_newJobTimer, &QTimer::timeout, this, [this] {
        addNewJob();
        scheduleNewJob();
    });
}

DemoService::~DemoService() = default;

bool DemoService::listen(quint16 port, const QHostAddress& address)
{
    // When the port cannot be bound the timer stays stopped, so no jobs pile up in a service that
    // nobody can reach.
    if (!m_service.listen(port, address))
        return false;
    scheduleNewJob();
    return true;
}

void DemoService::installRoutes()
{
    // The order matters: the calls below take m_tokens and m_rest by value, so each must be set
    // before it is passed on.
    m_tokens = installAuthRoutes(m_service);
    installBrowserAuthRoutes(m_service, m_tokens);
    m_emailAuth = installEmailAuthRoutes(m_service, m_tokens);
    m_socket = installNotificationSocketRoutes(m_service);
    m_rest = installDemoRestRoutes(m_service, m_tokens);
    m_feedDemo = installFeedDemoRoutes(m_service, m_rest);
    addAutoApplyDemoApplications(*m_rest, QDateTime::currentDateTimeUtc());
    m_push = installPushRoutes(m_service);
    // Captures the shared pointer rather than this, so push registration accepts exactly the ID
    // tokens that the REST routes accept.
    m_push->acceptToken = [rest = m_rest](const QString& token) {
        return rest->acceptToken(token);
    };
    const std::shared_ptr<AppcastRoutes> appcast = installAppcastRoutes(m_service);
    if (m_settings.announceUpdate)
        appcast->releases = {AppcastRoutes::newerRelease()};
    // Stands in for the product-analytics capture service, so that a local run can see which
    // events the app sends.
    m_service.route("POST", QStringLiteral("/capture/"), [this](const RecordedRequest& request) {
        const QString event = request.json().toObject().value(QStringLiteral("event")).toString();
        if (!event.isEmpty())
            emit eventCaptured(event);
        return ScriptedReply::json(200, QJsonObject{{QStringLiteral("status"), 1}});
    });
    // And for the first analytics service's batches, which it takes without looking.
    m_service.route("POST", QStringLiteral("/analytics/batch"), [](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonObject{{QStringLiteral("status"), 1}});
    });
}

void DemoService::scheduleNewJob()
{
    if (m_settings.newJobMinMs <= 0)
        return;
    const int low = m_settings.newJobMinMs;
    // Raising the maximum to at least the minimum keeps the argument of bounded() at 1 or more.
    // With 45000 and 90000 it is bounded(45001), which gives 0 to 45000, so both ends can be
    // drawn.
    const int high = std::max(low, m_settings.newJobMaxMs);
    m_newJobTimer.start(low + int(m_random.bounded(high - low + 1)));
}

DemoService::IssuedSession DemoService::issueDemoSession()
{
    const QString email = m_rest->userProfile.value(QStringLiteral("email")).toString();
    const EmailAuthRoutes::PoolSession tokens = m_emailAuth->issuePoolSession(email);
    return IssuedSession{email, tokens.idToken, tokens.accessToken, tokens.refreshToken};
}

QJsonObject DemoService::addNewJob()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Before listening there is no port to build a logo address from, so the job goes without a
    // logo.
    const QString origin = m_service.isListening() ? m_service.origin().toString() : QString();
    const QJsonObject job = addFreshDemoJob(*m_rest, now, origin, m_random);
    const QJsonObject data = demoJobAnnouncement(job, now);
    m_socket->sendNotification(data);
    emit jobAnnounced(data);
    return data;
}

} // namespace quorvane::test
