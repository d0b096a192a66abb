/*
 * Turns job pushes into desktop notifications and clicks on them into actions. A push gets a
 * stable identifier, must have a title and pass the flood limit, replaces older notifications for
 * its job, and is posted plain or with a downloaded logo. If the server refuses the image, a logo
 * file is tried instead, and m_files ties that file to the identifier. The push payload travels as
 * userInfo and comes back with the click. Posting runs in coroutines that outlive the call, so
 * they check a QPointer before using members after a wait.
 */
#include "notifications/NotificationPresenter.h"

#include "api/ImageLoader.h"
#include "platform/AppEvents.h"
#include "platform/DebugLog.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "platform/UserUpdateCheck.h"

#include <QBuffer>
#include <QPainter>
#include <QPointer>
#include <QUuid>

namespace quorvane {


namespace {

// Empty parts are dropped before joining, so a missing subtitle leaves no blank line: {"",
// "Remote"} gives "Remote".
QString joinedLines(const QStringList& lines)
{
    QStringList kept;
    for (const QString& line : lines) {
        if (!line.isEmpty())
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

// `notifications`, `images` and `opener` are used without a check and must be set; `debugLog`,
// `updateCheck` and `analytics` may be null.
NotificationPresenter::NotificationPresenter(BuildConfig config, Clock& clock, AppEvents& events,
                                             Collaborators collaborators, QString soundFile,
                                             QString imageFolder, QObject* parent)
    : PopoverRequests(parent), m_config(std::move(config)), m_events(events),
      m_c(collaborators), m_soundFile(std::move(soundFile)), m_files(std::move(imageFolder)),
      m_analytics(clock, collaborators.analytics),
      m_flood(clock, maxPresentationsPerWindow, floodWindow, [](qint64 dropped) {
          qCWarning(lcNotif).noquote()
              << QStringLiteral("[NOTIF] Dropped %1 job notification(s): more than %2 arrived "
                                "within %3 s")
                     .arg(dropped)
                     .arg(maxPresentationsPerWindow)
                     .arg(floodWindow.count() / 1000);
      })
{
    connect(&m_events, &AppEvents::wsNotificationReceived, this,
            &NotificationPresenter::didReceiveRemoteNotification);
    connect(m_c.notifications, &DesktopNotifications::activated, this,
            &NotificationPresenter::didReceiveNotificationResponse);
    // Closing a notification ends the need for its logo file; identifiers without one are ignored.
    connect(m_c.notifications, &DesktopNotifications::closed, this,
            [this](const QString& identifier) { m_files.forget(identifier); });
}

NotificationPresenter::~NotificationPresenter() = default;

// --- Payload

QString NotificationPresenter::pushStableId(const QJsonObject& payload)
{
    // The identifier decides what a new post replaces. A push with notification_id 7 and job_id 42
    // is "notif-7", one with just the job is "job-42", and one with neither gets a random UUID, so
    // two such pushes do not replace each other.
    if (const std::optional<qint64> id = pushInteger(payload, QStringLiteral("notification_id")))
        return QStringLiteral("notif-%1").arg(*id);
    if (const std::optional<qint64> id = pushInteger(payload, QStringLiteral("job_id")))
        return QStringLiteral("job-%1").arg(*id);
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<PushContent> NotificationPresenter::contentOf(const QJsonObject& payload)
{
    const QJsonObject alert =
        payload.value(QStringLiteral("aps")).toObject().value(QStringLiteral("alert")).toObject();
    const QJsonObject* source = nullptr;
    // The title picks the source for all three texts; they are never mixed. If the alert has a
    // title but no body, the body stays empty even when the payload has one at its top level.
    if (hasPushText(alert, QStringLiteral("title")))
        source = &alert;
    else if (hasPushText(payload, QStringLiteral("title")))
        source = &payload;
    if (!source)
        return std::nullopt;
    return PushContent{pushText(*source, QStringLiteral("title")),
                       pushText(*source, QStringLiteral("subtitle")),
                       pushText(*source, QStringLiteral("body")), payload};
}

// --- Logo disc

QImage NotificationPresenter::circularLogo(const QImage& logo)
{
    if (logo.isNull())
        return {};
    QImage canvas(logoSide, logoSide, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0, 0, logoSide, logoSide));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF(0, 0, logoSide, logoSide), logo, QRectF(logo.rect()));
    painter.end();
    return canvas;
}

QByteArray NotificationPresenter::circularLogoPNG(const QImage& logo)
{
    // A null logo passes through as empty bytes, for which writeImage returns no path.
    const QImage disc = circularLogo(logo);
    if (disc.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!disc.save(&buffer, "PNG"))
        return {};
    return png;
}

void NotificationPresenter::debugLog(const QString& message)
{
    if (m_c.debugLog)
        m_c.debugLog->write(message);
}

// --- Background path

void NotificationPresenter::didReceiveRemoteNotification(const QJsonObject& payload)
{
    const QString stableId = pushStableId(payload);
    debugLog(QStringLiteral("didReceiveRemoteNotification called, stableId: ") + stableId);

    std::optional<PushContent> content = contentOf(payload);
    // Checked before the flood limit, so a push that shows nothing takes no place in the window.
    if (!content) {
        debugLog(QStringLiteral("No title in push, nothing posted (stableId: ") + stableId +
                 QStringLiteral(")"));
        return;
    }
    // Asked before anything is removed: a push over the limit leaves the notifications already on
    // screen as they are.
    if (!m_flood.admit())
        return;

    removeDeliveredJobNotifications(payload, stableId);

    // Nothing else has shown this push, so without a usable logo it goes out in the plain form.
    const QString logoUrl = pushText(payload, QStringLiteral("logo_url"));
    // StrictMode makes QUrl reject a malformed address, where the default mode would try to repair
    // it.
    if (!ImageLoader::isFetchable(QUrl(logoUrl, QUrl::StrictMode))) {
        debugLog(QStringLiteral("No usable logo_url, posting plain notification (stableId: ") +
                 stableId + QStringLiteral(")"));
        // The content is moved into the coroutine and must not be read here afterwards.
        postPlain(std::move(*content), stableId);
        return;
    }
    downloadLogoAndNotify(std::move(*content), logoUrl, stableId);
}

void NotificationPresenter::removeDeliveredJobNotifications(const QJsonObject& payload,
                                                            const QString& stableId)
{
    const std::optional<qint64> jobId = pushInteger(payload, QStringLiteral("job_id"));
    // Without a job id there is nothing to match, and no notification is closed.
    if (!jobId)
        return;
    // Matches are collected first and removed in a second loop, so remove is not called while the
    // delivered list is being walked.
    QStringList sameJob;
    for (const QString& identifier : m_c.notifications->delivered()) {
        // The one under the same identifier is replaced in place, not closed.
        if (identifier == stableId)
            continue;
        const QJsonObject info =
            QJsonObject::fromVariantMap(m_c.notifications->userInfo(identifier));
        // Reads the payload that baseNotification stored. For a new "notif-8" about job 42, a
        // shown "notif-7" with job 42 is closed and one with job 41 stays. An entry without a job
        // id reads as none and never equals a set id.
        if (pushInteger(info, QStringLiteral("job_id")) == jobId)
            sameJob << identifier;
    }
    if (sameJob.isEmpty())
        return;
    for (const QString& identifier : std::as_const(sameJob))
        m_c.notifications->remove(identifier);
    debugLog(QStringLiteral("Removed %1 system notification(s) for job %2")
                 .arg(sameJob.size())
                 .arg(*jobId));
}

// The parameters are taken by value because the coroutine's frame must own them across the
// download; references could dangle once the caller returns.
QCoro::Task<> NotificationPresenter::downloadLogoAndNotify(PushContent content, QString logoUrl,
                                                           QString stableId)
{
    const QString companyName = pushText(content.payload, QStringLiteral("company_name"));
    // The title stands in when the payload has no company name as text. Worked out here because
    // content is moved away below.
    const QString senderName =
        hasPushText(content.payload, QStringLiteral("company_name")) ? companyName : content.title;
    QPointer<NotificationPresenter> self(this);
    // The loader fetches http(s) only, caps the body and decodes at the disc's size.
    const QImage logo = co_await m_c.images->load(logoUrl, QSize(logoSide, logoSide));
    // The presenter may have been destroyed during the download; then nothing is posted.
    if (!self)
        co_return;
    co_await postCommunicationNotification(logo, std::move(content), senderName, stableId);
}

// The common part of the plain, logo and fallback forms. userInfo carries the whole payload, which
// removeDeliveredJobNotifications and the click handler read back later.
DesktopNotification NotificationPresenter::baseNotification(const PushContent& content,
                                                            const QString& stableId) const
{
    DesktopNotification notification;
    notification.identifier = stableId;
    notification.summary = content.title;
    notification.body = joinedLines({content.subtitle, content.body});
    notification.soundFile = m_soundFile;
    notification.userInfo = content.payload.toVariantMap();
    return notification;
}

QCoro::Task<> NotificationPresenter::postPlain(PushContent content, QString stableId)
{
    co_await addNotificationRequest(baseNotification(content, stableId));
}

QCoro::Task<> NotificationPresenter::postCommunicationNotification(QImage logo, PushContent content,
                                                                   QString senderName,
                                                                   QString stableId)
{
    // The loader hands over the decoded logo, not its bytes: what it holds is counted.
    debugLog(QStringLiteral("Logo download: %1 bytes, error: %2")
                 .arg(logo.isNull() ? 0 : logo.sizeInBytes())
                 .arg(logo.isNull() ? QStringLiteral("no usable image") : QStringLiteral("none")));
    // A failed download costs the picture, not the notification.
    if (logo.isNull()) {
        co_await postPlain(std::move(content), stableId);
        co_return;
    }

    QPointer<NotificationPresenter> self(this);
    DesktopNotification notification = baseNotification(content, stableId);
    // With a logo the sender takes the summary and the title moves to the body. Sender "North",
    // title "New role" and body "Remote" give the summary "North" over the lines "New role" and
    // "Remote".
    notification.summary = senderName;
    notification.body = joinedLines({content.title, content.subtitle, content.body});
    notification.image = circularLogo(logo);
    if (co_await m_c.notifications->post(notification)) {
        if (!self)
            co_return;
        debugLog(QStringLiteral("Communication style applied OK"));
        // This post carried its image in memory and took the place of any earlier one under the
        // identifier, so a logo file kept for that one is no longer needed.
        m_files.forget(stableId);
        debugLog(QStringLiteral("Local notification added (id: ") + stableId +
                 QStringLiteral("), error: none"));
        co_return;
    }
    if (!self)
        co_return;
    debugLog(QStringLiteral("Communication style error: the notification server refused the "
                            "image, falling back to attachment"));

    // Built afresh, so it does not carry the refused image, and its summary is the title again.
    DesktopNotification fallback = baseNotification(content, stableId);
    const QString file = m_files.writeImage(circularLogoPNG(logo));
    // If the file could not be written, the fallback still goes out, without a picture.
    if (!file.isEmpty()) {
        fallback.imagePath = file;
        debugLog(QStringLiteral("Fallback attachment created OK"));
    }
    const bool posted = co_await addNotificationRequest(fallback);
    if (!self) {
        // m_files went away with the presenter and never knew this file, so it is removed here
        // through the static discard, which needs no object.
        if (!file.isEmpty())
            NotificationFiles::discard(file);
        co_return;
    }
    if (file.isEmpty())
        co_return;
    // Registered only after the post, because addNotificationRequest forgets the identifier's file
    // on success. An earlier keep would have this new logo deleted just as the server is told to
    // show it.
    if (posted)
        m_files.keep(stableId, file);
    else
        NotificationFiles::discard(file);
}

QCoro::Task<bool> NotificationPresenter::addNotificationRequest(DesktopNotification notification)
{
    QPointer<NotificationPresenter> self(this);
    // Copied out first, as the notification is moved into post on the next line.
    const QString identifier = notification.identifier;
    const bool posted = co_await m_c.notifications->post(std::move(notification));
    // The result is still returned, because postCommunicationNotification has its own file to
    // clean up.
    if (!self)
        co_return posted;
    // On success the earlier notification under this identifier has been replaced and its logo
    // file can go. On failure the earlier one may still be showing, so its file stays.
    if (posted)
        m_files.forget(identifier);
    debugLog(QStringLiteral("Local notification added (id: ") + identifier +
             QStringLiteral("), error: ") +
             (posted ? QStringLiteral("none")
                     : QStringLiteral("the notification server did not take it")));
    co_return posted;
}

// --- Clicks

void NotificationPresenter::didReceiveNotificationResponse(const QString& identifier,
                                                           const QVariantMap& userInfo)
{
    // The update notice shares the click signal but carries no job, so it is handled before the
    // payload is read and is not counted as an opened job.
    if (m_c.updateCheck && identifier == m_c.updateCheck->updateNotificationIdentifier()) {
        m_c.updateCheck->checkForUpdates();
        return;
    }

    const QJsonObject payload = QJsonObject::fromVariantMap(userInfo);
    if (pushText(payload, QStringLiteral("type")) == QLatin1String("reminder")) {
        QUrl url(pushText(payload, QStringLiteral("url")), QUrl::StrictMode);
        // A reminder whose link is not openable leads to the applications tab of the web app
        // instead.
        if (!UrlOpener::isOpenable(url))
            url = QUrl(m_config.webAppOrigin + QStringLiteral("/?tab=applications&auth=signin"));
        m_c.opener->open(url);
        // Reminders end here: no "Job Opened" event, no popover and no read mark.
        return;
    }

    m_analytics.trackJobOpened(payload);
    emit popoverRequested();
    // Pushes without a notification_id, such as those identified as "job-42", open the popover but
    // have nothing to mark as read.
    if (const std::optional<qint64> notificationId =
            pushInteger(payload, QStringLiteral("notification_id")))
        markNotificationReadQuietly(m_c.readMarker, *notificationId);
    // Sent for each job click, whether or not an id was found.
    emit m_events.notificationTapped();
}

} // namespace quorvane
