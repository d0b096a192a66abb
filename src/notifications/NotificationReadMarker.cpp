/*
 * Sends the read mark for a clicked notification through the REST client, and wraps that call so
 * that a failure ends as a debug log line.
 */
#include "notifications/NotificationReadMarker.h"

#include "api/APIService.h"
#include "platform/Logging.h"
#include "session/UrlLoadingError.h"

namespace quorvane {

APINotificationReadMarker::APINotificationReadMarker(BuildConfig config,
                                                     QNetworkAccessManager& network,
                                                     AuthService& auth)
    : m_config(std::move(config)), m_network(network), m_auth(auth)
{
}

QCoro::Task<> APINotificationReadMarker::markNotificationRead(qint64 notificationId)
{
    // The REST client has no shared instance: one per call, alive for the call.
    const APIService api(m_config, m_network, m_auth);
    // Awaited here rather than handing the task back, so that `api` stays in this coroutine's
    // frame until the call ends.
    co_await api.markNotificationRead(notificationId);
}

QCoro::Task<> markNotificationReadQuietly(NotificationReadMarker* marker, qint64 notificationId)
{
    if (!marker)
        co_return;
    // co_await rethrows what the awaited task threw, so a failure after a suspension also lands in
    // this handler.
    try {
        co_await marker->markNotificationRead(notificationId);
    } catch (...) {
        qCDebug(lcNotif).noquote() << "[NOTIF] Marking the notification read failed: " +
                                          errorText(std::current_exception());
    }
}

} // namespace quorvane
