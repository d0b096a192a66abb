/*
 * Turns identifications, events and profile updates into JSON entries stamped with the current id
 * and time, and sends them in batches. Recording calls end in enqueue(), which touches only
 * memory; the network is used by flush(), which the timer, reset() and a delivered batch can
 * start. m_inFlight keeps one request out at a time, and onBatchFinished() continues with the
 * rest, puts the batch back or drops it.
 */
#include "services/AnalyticsClient.h"

#include "platform/Clock.h"
#include "platform/Logging.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace quorvane {

namespace {

constexpr auto requestTimeout = std::chrono::seconds(60);

QString timeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Meant for a reply that ended in error. A 503 gives true and the batch is kept; a 404 gives false
// and the batch is dropped.
bool isWorthRetrying(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true; // no answer at all: transport failure
    const int code = status.toInt();
    return code == 429 || code >= 500;
}

} // namespace

void AnalyticsProfile::set(const QVariantMap& properties)
{
    m_client.enqueue(QStringLiteral("profile_set"),
                     {{QStringLiteral("properties"), QJsonObject::fromVariantMap(properties)}});
}

void AnalyticsProfile::unionValues(const QVariantMap& listsByName)
{
    m_client.enqueue(QStringLiteral("profile_union"),
                     {{QStringLiteral("properties"), QJsonObject::fromVariantMap(listsByName)}});
}

AnalyticsClient::AnalyticsClient(QString projectToken, std::chrono::milliseconds flushInterval,
                                 QUrl endpoint, Clock& clock, QNetworkAccessManager& network,
                                 QObject* parent)
    : QObject(parent), m_projectToken(std::move(projectToken)), m_endpoint(std::move(endpoint)),
      m_clock(clock), m_network(network), m_flushTimer(clock.createTimer()), m_distinctId(newId())
{
    connect(m_flushTimer.get(), &Timer::timeout, this, &AnalyticsClient::flush);
    m_flushTimer->start(flushInterval, true);
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::identify(const QString& distinctId)
{
    if (distinctId.isEmpty() || distinctId == m_distinctId)
        return;
    // The switch comes before enqueue(), which stamps the new id as distinct_id; the old one
    // survives only in this copy and goes out as anon_distinct_id.
    const QString previous = m_distinctId;
    m_distinctId = distinctId;
    enqueue(QStringLiteral("identify"), {{QStringLiteral("anon_distinct_id"), previous}});
}

void AnalyticsClient::track(const QString& event, const QVariantMap& properties)
{
    enqueue(QStringLiteral("track"),
            {{QStringLiteral("event"), event},
             {QStringLiteral("properties"), QJsonObject::fromVariantMap(properties)}});
}

void AnalyticsClient::reset()
{
    // Queued entries already carry the old id, so replacing it does not change them, even when a
    // batch is in flight and flush() merely sets its flag.
    flush();
    m_distinctId = newId();
}

void AnalyticsClient::enqueue(const QString& type, const QJsonObject& fields)
{
    QJsonObject entry = fields;
    entry.insert(QStringLiteral("type"), type);
    entry.insert(QStringLiteral("distinct_id"), m_distinctId);
    entry.insert(QStringLiteral("time"), timeText(m_clock.now()));
    // Made once here rather than at sending, so an entry put back after a failure keeps the same
    // id.
    entry.insert(QStringLiteral("insert_id"), newId());
    m_queue.append(entry);
    trimQueue();
}

void AnalyticsClient::trimQueue()
{
    // With 1200 entries queued, excess is 200 and the first 200 go; after a failed batch was put
    // back in front, those are entries of that batch.
    const qsizetype excess = m_queue.size() - maxQueuedEntries;
    if (excess <= 0)
        return;
    m_queue.remove(0, excess);
    qCWarning(lcAnalytics).noquote()
        << QStringLiteral("[Analytics] Queue full, dropped %1 oldest entries").arg(excess);
}

void AnalyticsClient::flush()
{
    if (m_inFlight) {
        m_flushAgain = true;
        return;
    }
    if (m_queue.isEmpty())
        return;

    const qsizetype count = std::min<qsizetype>(m_queue.size(), maxBatchEntries);
    QList<QJsonObject> batch = m_queue.mid(0, count);
    m_queue.remove(0, count);
    // Of 700 entries, 500 leave and 200 stay, so the flag is set and the success of this batch
    // starts the next one.
    m_flushAgain = !m_queue.isEmpty();

    QJsonArray entries;
    for (const QJsonObject& entry : batch)
        entries.append(entry);
    const QJsonObject body{{QStringLiteral("token"), m_projectToken},
                           {QStringLiteral("sent_at"), timeText(m_clock.now())},
                           {QStringLiteral("batch"), entries}};

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // No other batch can leave while m_inFlight is set, so a stalled transfer has to end in an
    // error before later ticks can send.
    request.setTransferTimeout(int(std::chrono::milliseconds(requestTimeout).count()));
    // The token is in the body; a redirect must not carry it to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply* reply =
        m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    m_inFlight = reply;
    // Deletion waits for the event loop, so onBatchFinished() can still read the reply although
    // this connection runs first. The lambda below holds the batch, which has already left the
    // queue.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, batch = std::move(batch)]() { onBatchFinished(reply, batch); });
}

void AnalyticsClient::onBatchFinished(QNetworkReply* reply, const QList<QJsonObject>& batch)
{
    m_inFlight = nullptr;
    // Taking the flag also clears it: after a failure the next attempt is left to the timer or
    // another call instead of following at once. m_inFlight is already null here, or the flush()
    // below would return early.
    const bool flushAgain = std::exchange(m_flushAgain, false);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::NoError) {
        if (flushAgain)
            flush();
        return;
    }

    if (isWorthRetrying(reply)) {
        m_queue = batch + m_queue;
        trimQueue();
        if (status.isValid())
            qCWarning(lcAnalytics).noquote()
                << QStringLiteral("[Analytics] Flush answered HTTP %1, will retry")
                       .arg(status.toInt());
        else
            qCWarning(lcAnalytics).noquote()
                << QStringLiteral("[Analytics] Flush failed: %1, will retry")
                       .arg(reply->errorString());
        return;
    }
    qCWarning(lcAnalytics).noquote()
        << QStringLiteral("[Analytics] Flush rejected with HTTP %1, %2 entries dropped")
               .arg(status.toInt())
               .arg(batch.size());
}

} // namespace quorvane
