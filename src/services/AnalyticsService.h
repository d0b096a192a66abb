#pragma once

#include "platform/BuildConfig.h"
#include "session/SessionCollaborators.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace quorvane {

class AnalyticsClient;
class Clock;
class PostHogService;

// The one entry point through which screens and services report usage: each identification and
// tracked event goes to the analytics client and is mirrored to the capture client. Until
// initialize() has run with a project token configured, every call only logs.
class AnalyticsService final : public SessionAnalytics {
public:
    static constexpr std::chrono::seconds flushInterval{60};

    AnalyticsService(BuildConfig config, Clock& clock, QNetworkAccessManager& network,
                     PostHogService& postHog);
    ~AnalyticsService() override;
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    // The process's instance, wired in main; null before that.
    static AnalyticsService* shared();
    static void setShared(AnalyticsService* service);

    bool isInitialized() const { return m_isInitialized; }

    void initialize();
    void identify(const QString& userId, const QString& email) override;
    // Values: text, numbers, booleans and lists of text. Never fails to the caller.
    void track(const QString& event, const QVariantMap& properties = {});
    void reset() override;

private:
    BuildConfig m_config;
    Clock& m_clock;
    QNetworkAccessManager& m_network;
    PostHogService& m_postHog;
    std::unique_ptr<AnalyticsClient> m_client;
    bool m_isInitialized = false;
};

} // namespace quorvane
