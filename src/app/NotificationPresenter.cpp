/*
 * Turns job payloads received as events into desktop notifications, and a click on one into an app
 * action. A payload is reduced to an identifier and its texts, passes the flood limit, displaces
 * older notifications of the same job and is posted plainly or with its logo. If the server
 * refuses the image, the post is repeated with a PNG file, which m_imageFiles tracks under the
 * notification's identifier until it can be deleted. The payload travels with the notification,
 * and both the click handler and the search for older notifications read it back. Posting is
 * asynchronous, so the coroutines that use members after a wait first check that the presenter
 * still exists.
 */
#include "app/NotificationPresenter.h"

#include "api/APIService.h"
#include "api/DateParsing.h"
#include "api/ImageLoader.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "platform/UserUpdateCheck.h"
#include "session/UrlLoadingError.h"

#include <QBuffer>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>

namespace quorvane {

using namespace std::chrono_literals;

namespace {

// The installed data folder, the built-in resource and the copy made from it all use this name, so
// the three have to change together.
const QString soundName = QStringLiteral("job-chime.oga");

// A missing key and a value of another type both come back empty: a title of 5 gives an empty
// string, not "5".
QString textField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// Tells an empty string from an absent one, which textField() cannot: a title of "" counts as
// present here.
bool isTextField(const QJsonObject& object, const QString& key)
{
    return object.value(key).isString();
}

// Empty parts are skipped so that a push without a subtitle shows no blank line: "A", "", "B"
// becomes two lines, A and B.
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
    // Awaiting here, rather than handing the inner task on, keeps `api` in this coroutine's frame
    // until the request ends. A failure reaches the caller as an exception, which markRead()
    // catches.
    co_await api.markNotificationRead(notificationId);
}

NotificationPresenter::NotificationPresenter(BuildConfig config, Clock& clock, AppEvents& events,
                                             Collaborators collaborators, QString soundFile,
                                             QString imageFolder, QObject* parent)
    : PopoverRequests(parent), m_config(std::move(config)), m_clock(clock), m_events(events),
      m_c(collaborators), m_soundFile(std::move(soundFile)), m_imageFolder(std::move(imageFolder)),
      m_flood(clock, maxPresentationsPerWindow, floodWindow, [](qint64 dropped) {
          // The limiter reports how many were dropped. The lambda captures nothing, so it does not
          // depend on the presenter's state.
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
    // Without this connection the image file of a closed notification would stay on disk until the
    // presenter is destroyed.
    connect(m_c.notifications, &DesktopNotifications::closed, this,
            &NotificationPresenter::forgetImageFile);
}

NotificationPresenter::~NotificationPresenter()
{
    // Only files of posted notifications are listed here. One whose post is still pending is
    // removed by postCommunicationNotification() when it finds the presenter gone.
    for (const QString& file : std::as_const(m_imageFiles))
        QFile::remove(file);
}

// --- Payload

std::optional<qint64> NotificationPresenter::integerField(const QJsonObject& payload,
                                                          const QString& key)
{
    // The JSON parser keeps an integral literal as an exact 64-bit integer: ids of the whole
    // 64-bit range arrive whole and are taken as they are.
    const QCborValue value = QCborValue::fromJsonValue(payload.value(key));
    // Taken without passing through a double, which would round an id such as 9007199254740993.
    if (value.isInteger())
        return value.toInteger();
    // Strings end here too, so "42" is no id, and neither is a missing key.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Doubles hold every integer up to 2^53 exactly; beyond that (or with a fraction) it is not
    // an identifier the service sent.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.0e15)
        return std::nullopt;
    // Whole and in range by now, so the conversion neither rounds nor overflows: 12.0 gives 12,
    // while 12.5 was turned away above.
    return qint64(number);
}

// The identifier decides what replaces what: a push repeated with notification_id 7 is "notif-7"
// both times and takes the place of the first. With only job_id 3 it is "job-3". With neither, a
// random one is made, so a repeat appears as a second notification.
QString NotificationPresenter::pushStableId(const QJsonObject& payload)
{
    if (const std::optional<qint64> id = integerField(payload, QStringLiteral("notification_id")))
        return QStringLiteral("notif-%1").arg(*id);
    if (const std::optional<qint64> id = integerField(payload, QStringLiteral("job_id")))
        return QStringLiteral("job-%1").arg(*id);
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The three texts come from one place, aps.alert if it has a title, else the top level. They are
// not mixed: an alert with a title but no body gives an empty body even if the top level has one.
// Without a title in either place there is no content and the caller posts nothing.
std::optional<PushContent> NotificationPresenter::contentOf(const QJsonObject& payload)
{
    // toObject() gives an empty object for a missing or mistyped level, so the chain needs no
    // checks between its steps.
    const QJsonObject alert =
        payload.value(QStringLiteral("aps")).toObject().value(QStringLiteral("alert")).toObject();
    const QJsonObject* source = nullptr;
    if (isTextField(alert, QStringLiteral("title")))
        source = &alert;
    else if (isTextField(payload, QStringLiteral("title")))
        source = &payload;
    if (!source)
        return std::nullopt;
    return PushContent{textField(*source, QStringLiteral("title")),
                       textField(*source, QStringLiteral("subtitle")),
                       textField(*source, QStringLiteral("body")), payload};
}

// --- Logo disc

QImage NotificationPresenter::circularLogo(const QImage& logo)
{
    // A null logo stays null, which circularLogoPNG() turns into empty bytes and
    // writeFallbackImage() into an empty path.
    if (logo.isNull())
        return {};
    QImage canvas(logoSide, logoSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before painting.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    // The white disc lies under the logo, so transparent parts of the logo show white there.
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0, 0, logoSide, logoSide));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF(0, 0, logoSide, logoSide), logo, QRectF(logo.rect()));
    // Painting has to be finished before the canvas is handed on.
    painter.end();
    return canvas;
}

QByteArray NotificationPresenter::circularLogoPNG(const QImage& logo)
{
    const QImage disc = circularLogo(logo);
    if (disc.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding may leave part of the data in `png`, so an empty array is returned
    // instead.
    if (!disc.save(&buffer, "PNG"))
        return {};
    return png;
}

// --- Files

QString NotificationPresenter::defaultImageFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Some systems define no runtime folder; the temporary folder then takes its place.
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/quorvane");
}

// Gives the path of a sound file the server can read, or an empty string when there is neither an
// installed file nor a way to write the copy.
QString NotificationPresenter::notificationSoundFile(const QString& folder)
{
    const QString installed = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("quorvane/sounds/") + soundName);
    if (!installed.isEmpty())
        return installed;
    // Not installed (a run from the build tree): the server needs a file, so the resource is
    // copied out once.
    QFile resource(QStringLiteral(":/quorvane/sounds/") + soundName);
    if (!resource.open(QIODevice::ReadOnly) || !QDir().mkpath(folder))
        return {};
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = folder + QLatin1Char('/') + soundName;
    const QByteArray bytes = resource.readAll();
    // A copy from an earlier run is reused only if its bytes match the resource, so a changed
    // sound replaces the old copy.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    existing.close();
    QFile out(path);
    // After a short write no path is returned. The next call finds that the bytes differ and
    // writes the file again.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// Every call makes a file with a new name, so the image of an earlier notification with the same
// identifier can be deleted without touching the new one. An empty result means that the
// notification goes out without a picture.
QString NotificationPresenter::writeFallbackImage(const QByteArray& png)
{
    if (png.isEmpty() || !QDir().mkpath(m_imageFolder))
        return {};
    QFile::setPermissions(m_imageFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = m_imageFolder + QStringLiteral("/logo_") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".png");
    QFile file(path);
    // NewOnly makes the open fail if the path already exists, rather than overwrite it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(png) != png.size()) {
        // The caller would never learn the path of a half-written file, so it is deleted here.
        file.close();
        QFile::remove(path);
        return {};
    }
    return path;
}

void NotificationPresenter::forgetImageFile(const QString& identifier)
{
    // take() also drops the entry, so a second call does nothing. An identifier without a file
    // gives an empty path, which lets callers use this for plain notifications as well.
    const QString file = m_imageFiles.take(identifier);
    if (!file.isEmpty())
        QFile::remove(file);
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

    // Checked before the flood limit, so that a push without a title does not use up the allowance
    // of one that can be shown.
    std::optional<PushContent> content = contentOf(payload);
    if (!content) {
        debugLog(QStringLiteral("No title in push, nothing posted (stableId: ") + stableId +
                 QStringLiteral(")"));
        return;
    }
    // Comes before the removal below: a dropped push must not take away the job's earlier
    // notification without putting a new one in its place.
    if (!m_flood.admit())
        return;

    removeDeliveredJobNotifications(payload, stableId);

    // Nothing else has shown this push, so without a usable logo it goes out in the plain form.
    const QString logoUrl = textField(payload, QStringLiteral("logo_url"));
    if (!ImageLoader::isFetchable(QUrl(logoUrl, QUrl::StrictMode))) {
        debugLog(QStringLiteral("No usable logo_url, posting plain notification (stableId: ") +
                 stableId + QStringLiteral(")"));
        // The task is not awaited; it starts at once and goes on by itself. Its parameters are
        // taken by value because they have to outlive this call.
        postPlain(std::move(*content), stableId);
        return;
    }
    downloadLogoAndNotify(std::move(*content), logoUrl, stableId);
}

void NotificationPresenter::removeDeliveredJobNotifications(const QJsonObject& payload,
                                                            const QString& stableId)
{
    // Without a job id the function must stop: an empty optional equals another empty one, so the
    // comparison below would match notifications that carry no job id.
    const std::optional<qint64> jobId = integerField(payload, QStringLiteral("job_id"));
    if (!jobId)
        return;
    // Identifiers are collected first and removed afterwards, so the removal cannot disturb the
    // list being walked.
    QStringList sameJob;
    for (const QString& identifier : m_c.notifications->delivered()) {
        // The one under the same identifier is replaced in place, not closed.
        if (identifier == stableId)
            continue;
        const QJsonObject info =
            QJsonObject::fromVariantMap(m_c.notifications->userInfo(identifier));
        // For example, job 12 is on screen as "notif-5" and a new push for it is "notif-9":
        // "notif-5" is collected. The job id comes from the payload that baseNotification()
        // stored.
        if (integerField(info, QStringLiteral("job_id")) == jobId)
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

QCoro::Task<> NotificationPresenter::downloadLogoAndNotify(PushContent content, QString logoUrl,
                                                           QString stableId)
{
    // Both names are copied out before `content` is moved on. The title stands in when
    // company_name is missing or not a string.
    const QString companyName = textField(content.payload, QStringLiteral("company_name"));
    const QString senderName =
        isTextField(content.payload, QStringLiteral("company_name")) ? companyName : content.title;
    QPointer<NotificationPresenter> self(this);
    // The loader fetches http(s) only, caps the body and decodes at the disc's size.
    const QImage logo = co_await m_c.images->load(logoUrl, QSize(logoSide, logoSide));
    if (!self)
        co_return;
    co_await postCommunicationNotification(logo, std::move(content), senderName, stableId);
}

// The part shared by the plain, image and file forms. The identifier makes a later post replace an
// earlier one, and userInfo carries the whole payload, which removeDeliveredJobNotifications() and
// didReceiveNotificationResponse() need later.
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

// Tries up to two forms in turn. A null logo goes straight to the plain form. Otherwise the image
// is sent with the notification itself, and if that is refused, the base form is posted with the
// path of a PNG file, or with no picture if the file could not be written.
QCoro::Task<> NotificationPresenter::postCommunicationNotification(QImage logo, PushContent content,
                                                                   QString senderName,
                                                                   QString stableId)
{
    // The loader hands over the decoded logo, not its bytes: what it holds is counted.
    debugLog(QStringLiteral("Logo download: %1 bytes, error: %2")
                 .arg(logo.isNull() ? 0 : logo.sizeInBytes())
                 .arg(logo.isNull() ? QStringLiteral("no usable image") : QStringLiteral("none")));
    if (logo.isNull()) {
        co_await postPlain(std::move(content), stableId);
        co_return;
    }

    QPointer<NotificationPresenter> self(this);
    DesktopNotification notification = baseNotification(content, stableId);
    // The sender takes the summary line here, so the title moves down to become the first line of
    // the body.
    notification.summary = senderName;
    notification.body = joinedLines({content.title, content.subtitle, content.body});
    notification.image = circularLogo(logo);
    if (co_await m_c.notifications->post(notification)) {
        if (!self)
            co_return;
        debugLog(QStringLiteral("Communication style applied OK"));
        // The new post replaced any earlier one with this identifier, so the file that one showed
        // is no longer needed.
        forgetImageFile(stableId);
        debugLog(QStringLiteral("Local notification added (id: ") + stableId +
                 QStringLiteral("), error: none"));
        co_return;
    }
    if (!self)
        co_return;
    debugLog(QStringLiteral("Communication style error: the notification server refused the "
                            "image, falling back to attachment"));

    // Built afresh, so the title is the summary again and the refused image is not sent a second
    // time.
    DesktopNotification fallback = baseNotification(content, stableId);
    const QString file = writeFallbackImage(circularLogoPNG(logo));
    if (!file.isEmpty()) {
        fallback.imagePath = file;
        debugLog(QStringLiteral("Fallback attachment created OK"));
    }
    const bool posted = co_await addNotificationRequest(fallback);
    // The presenter's destructor could not know of this file, as it is not in m_imageFiles yet, so
    // it is deleted here.
    if (!self) {
        if (!file.isEmpty())
            QFile::remove(file);
        co_return;
    }
    if (file.isEmpty())
        co_return;
    // The file is recorded only after the post, because addNotificationRequest() deletes whatever
    // is recorded under the identifier when it succeeds.
    if (posted) {
        // Another post with this identifier may have recorded its file meanwhile; insert() would
        // overwrite that path and leave the file behind.
        forgetImageFile(stableId);
        m_imageFiles.insert(stableId, file);
    } else {
        QFile::remove(file);
    }
}

QCoro::Task<bool> NotificationPresenter::addNotificationRequest(DesktopNotification notification)
{
    QPointer<NotificationPresenter> self(this);
    // Copied first, because the notification is moved into the call below.
    const QString identifier = notification.identifier;
    const bool posted = co_await m_c.notifications->post(std::move(notification));
    if (!self)
        co_return posted;
    // Only a successful post replaces the earlier notification. After a refusal that one may still
    // be on screen, so its file is kept.
    if (posted)
        forgetImageFile(identifier);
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
    // Handled first because this notification is about an app update, not a job: it must not be
    // tracked as an opened job.
    if (m_c.updateCheck && identifier == m_c.updateCheck->updateNotificationIdentifier()) {
        m_c.updateCheck->checkForUpdates();
        return;
    }

    const QJsonObject payload = QJsonObject::fromVariantMap(userInfo);
    if (textField(payload, QStringLiteral("type")) == QLatin1String("reminder")) {
        QUrl url(textField(payload, QStringLiteral("url")), QUrl::StrictMode);
        // A reminder whose address cannot be opened leads to the web app's applications tab
        // instead. Either way the click ends here, without the popover.
        if (!UrlOpener::isOpenable(url))
            url = QUrl(m_config.webAppOrigin + QStringLiteral("/?tab=applications&auth=signin"));
        m_c.opener->open(url);
        return;
    }

    QVariantMap properties{{QStringLiteral("source"), QStringLiteral("notification")}};
    for (const QString& key : {QStringLiteral("notification_id"), QStringLiteral("job_id"),
                               QStringLiteral("company_id")}) {
        // Ids that are missing or not whole numbers are left out, so the event carries no made-up
        // zeros.
        if (const std::optional<qint64> value = integerField(payload, key))
            properties.insert(key, *value);
    }
    if (isTextField(payload, QStringLiteral("company_name")))
        properties.insert(QStringLiteral("company_name"),
                          textField(payload, QStringLiteral("company_name")));
    // Sent at 12:00:00.0 and clicked at 12:00:02.9 gives 2900 ms, so 2; a sender 1.5 s ahead gives
    // -1. Without a readable time the property is left out.
    if (const std::optional<QDateTime> sentAt = parseInternetDateTimeWithFractionalSeconds(
            textField(payload, QStringLiteral("sent_at")))) {
        // Whole seconds, truncated toward zero; negative when the sender's clock is ahead.
        properties.insert(QStringLiteral("latency_seconds"), sentAt->msecsTo(m_clock.now()) / 1000);
    }
    m_c.analytics->track(QStringLiteral("Job Opened"), properties);
    emit popoverRequested();
    // Started but not awaited, so neither the popover nor the event below waits for the network.
    if (const std::optional<qint64> notificationId =
            integerField(payload, QStringLiteral("notification_id")))
        markRead(*notificationId);
    emit m_events.notificationTapped();
}

QCoro::Task<> NotificationPresenter::markRead(qint64 notificationId)
{
    NotificationReadMarker* marker = m_c.readMarker;
    if (!marker)
        co_return;
    // No caller awaits this task, so a failure has to be handled here or it would go unnoticed.
    try {
        co_await marker->markNotificationRead(notificationId);
    } catch (...) {
        // The service's notification simply stays unread.
        qCDebug(lcNotif).noquote() << "[NOTIF] Marking the notification read failed: " +
                                          errorText(std::current_exception());
    }
}

} // namespace quorvane
