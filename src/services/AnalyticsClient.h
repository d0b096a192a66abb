#pragma once

// Our own client of the hosted product-analytics service. Events and profile updates are stamped
// with the time they were made, queued in memory and delivered together on each flush tick (and
// on reset) as one JSON POST to the configured endpoint:
//
//   POST <analytics endpoint>
//   Content-Type: application/json
//   {
//     "token": "<project token>",
//     "sent_at": "2026-01-01T12:01:00.000Z",
//     "batch": [
//       {"type": "track", "event": "App Opened", "distinct_id": "<id>",
//        "time": "2026-01-01T12:00:00.000Z", "insert_id": "<uuid>",
//        "properties": {"platform": "linux"}},
//       {"type": "identify", "distinct_id": "<user id>", "anon_distinct_id": "<previous id>",
//        "time": "...", "insert_id": "<uuid>"},
//       {"type": "profile_set", "distinct_id": "<user id>", "time": "...", "insert_id": "<uuid>",
//        "properties": {"$email": "...", "platform": "linux", "app_version": "1.0.0"}},
//       {"type": "profile_union", "distinct_id": "<user id>", "time": "...",
//        "insert_id": "<uuid>", "properties": {"platforms_used": ["linux"]}}
//     ]
//   }
//
// Entries keep the order in which they were made. "profile_set" replaces the listed profile
// properties; "profile_union" adds each array's values to the profile list of that name, leaving
// out values it already holds. "insert_id" lets the service drop an entry it has already stored
// when a batch is sent again after a failure.
//
// A batch that fails in transport, or that the service answers with 429 or 5xx, goes back to
// the front of the queue for the next tick; any other answer ends it. The queue holds at most
// maxQueuedEntries, dropping the oldest. Nothing is persisted: entries still queued when the
// process ends are lost.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace quorvane {

class Clock;
class Timer;
class AnalyticsClient;

// The identified user's profile in the analytics service.
class AnalyticsProfile {
public:
    // A "profile_set" update of the current distinct id's profile.
    void set(const QVariantMap& properties);
    // A "profile_union" update: each value must be a list. (`union` itself is a C++ keyword.)
    void unionValues(const QVariantMap& listsByName);

private:
    friend class AnalyticsClient;
    explicit AnalyticsProfile(AnalyticsClient& client) : m_client(client) {}
    AnalyticsClient& m_client;
};

class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    static constexpr int maxQueuedEntries = 1000;
    static constexpr int maxBatchEntries = 500;

    // Starts the client with a fresh anonymous identity and the repeating flush timer.
    AnalyticsClient(QString projectToken, std::chrono::milliseconds flushInterval, QUrl endpoint,
                    Clock& clock, QNetworkAccessManager& network, QObject* parent = nullptr);
    ~AnalyticsClient() override;

    // Later events and profile updates belong to `distinctId`.
    void identify(const QString& distinctId);
    AnalyticsProfile& people() { return m_people; }
    void track(const QString& event, const QVariantMap& properties);
    // Delivers what is queued, forgets the identified user and starts a new anonymous identity.
    void reset();
    // Sends the queue now. One batch is on its way at a time; a call meanwhile sends the rest
    // once that batch is delivered.
    void flush();

    QString distinctId() const { return m_distinctId; }
    int queuedCount() const { return int(m_queue.size()); }

private:
    friend class AnalyticsProfile;

    void enqueue(const QString& type, const QJsonObject& fields);
    void onBatchFinished(QNetworkReply* reply, const QList<QJsonObject>& batch);
    void trimQueue();

    QString m_projectToken;
    QUrl m_endpoint;
    Clock& m_clock;
    QNetworkAccessManager& m_network;
    std::unique_ptr<Timer> m_flushTimer;
    AnalyticsProfile m_people{*this};
    QString m_distinctId;
    QList<QJsonObject> m_queue;
    QPointer<QNetworkReply> m_inFlight;
    bool m_flushAgain = false;
};

} // namespace quorvane
