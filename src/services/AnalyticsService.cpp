/*
 * Guards the two analytics clients behind one flag and passes each accepted call to both of them.
 * initialize() has to succeed first: it creates the AnalyticsClient and only then sets the flag,
 * so the other methods can use m_client without a null check. Until then they log and return, and
 * the PostHogService is not reached either.
 */
#include "services/AnalyticsService.h"

#include "platform/Logging.h"
#include "services/AnalyticsClient.h"
#include "services/AppVersion.h"
#include "services/PostHogService.h"

#include <QStringList>
#include <QUrl>

namespace quorvane {

namespace {

AnalyticsService* g_shared = nullptr;

void log(const QString& line)
{
    qCInfo(lcAnalytics).noquote() << line;
}

} // namespace

AnalyticsService::AnalyticsService(BuildConfig config, Clock& clock, QNetworkAccessManager& network,
                                   PostHogService& postHog)
    : m_config(std::move(config)), m_clock(clock), m_network(network), m_postHog(postHog)
{
}

AnalyticsService::~AnalyticsService()
{
    // Another instance may have been registered since; only the one still registered clears the
    // pointer.
    if (g_shared == this)
        g_shared = nullptr;
}

AnalyticsService* AnalyticsService::shared()
{
    return g_shared;
}

void AnalyticsService::setShared(AnalyticsService* service)
{
    g_shared = service;
}

void AnalyticsService::initialize()
{
    if (m_isInitialized) {
        log(QStringLiteral("[Analytics] Already initialized"));
        return;
    }
    const QUrl endpoint(m_config.analyticsEndpoint);
    // A refused configuration leaves the flag false, so no client exists and the other calls keep
    // returning early.
    if (m_config.analyticsToken.isEmpty() || !endpoint.isValid() ||
        !BuildConfig::isAcceptableOrigin(m_config.analyticsEndpoint)) {
        log(QStringLiteral(
            "[Analytics] No project token or endpoint configured - not initialized"));
        return;
    }
    m_client = std::make_unique<AnalyticsClient>(m_config.analyticsToken, flushInterval, endpoint,
                                                 m_clock, m_network);
    m_isInitialized = true;
    log(QStringLiteral("[Analytics] Analytics client initialized"));
}

void AnalyticsService::identify(const QString& userId, const QString& email)
{
    if (!m_isInitialized) {
        log(QStringLiteral("[Analytics] Cannot identify - not initialized"));
        return;
    }
    // The id changes first because the two profile updates below are stamped with whatever id the
    // client holds when they are queued.
    m_client->identify(userId);
    m_client->people().set({{QStringLiteral("$email"), email},
                            {QStringLiteral("platform"), m_config.platform},
                            {QStringLiteral("app_version"), shortVersionString()}});
    m_client->people().unionValues(
        {{QStringLiteral("platforms_used"), QStringList{m_config.platform}}});
    m_postHog.identify(userId, email);
    log(QStringLiteral("[Analytics] User identified: %1").arg(userId));
}

void AnalyticsService::track(const QString& event, const QVariantMap& properties)
{
    if (!m_isInitialized) {
        log(QStringLiteral("[Analytics] Cannot track - not initialized"));
        return;
    }
    // The platform goes in first and insert() replaces existing keys, so a caller passing its own
    // "platform" wins. Both clients get the same merged map.
    QVariantMap merged{{QStringLiteral("platform"), m_config.platform}};
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        merged.insert(it.key(), it.value());
    m_client->track(event, merged);
    m_postHog.capture(event, merged);
    log(QStringLiteral("[Analytics] Event tracked: %1").arg(event));
}

void AnalyticsService::reset()
{
    if (!m_isInitialized) {
        log(QStringLiteral("[Analytics] Cannot reset - not initialized"));
        return;
    }
    m_client->reset();
    m_postHog.reset();
    log(QStringLiteral("[Analytics] Analytics reset"));
}

} // namespace quorvane
