/*
 * Posts, replaces and closes notifications over D-Bus and turns the server's signals into ours.
 * post() learns whether the body needs escaping, sends Notify and records the id and sender of the
 * reply; the signal slots go through identifierFor(), which checks both against that record.
 * m_shown (by identifier) and m_byServerId (by server id) mirror each other and must change
 * together. The object can be destroyed while a call is pending, so post() and serverReadsMarkup()
 * test a QPointer after a wait before they touch a member.
 */
#include "platform/FreedesktopNotifications.h"

#include "platform/Logging.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QUrl>

#include <QCoroSignal>

#include <memory>

// Lets the struct travel inside a QVariant, which the hints map needs; the constructor registers
// its D-Bus form.
Q_DECLARE_METATYPE(quorvane::NotificationImageData)

namespace quorvane {

// The order of the fields is the wire format: it has to match the hint's signature, and operator>>
// has to read them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImageData& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha
             << image.bitsPerSample << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImageData& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >>
        image.bitsPerSample >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

namespace {

// Bounds each call, so that a server that never answers ends in an error reply instead of a
// coroutine that waits forever.
constexpr int callTimeoutMs = 10000;

// Sender names and ids in log lines come from other programs: printable characters only.
QString shown(const QString& text)
{
    // The length is cut in UTF-16 units and each unit is tested alone, so an emoji made of two
    // surrogates comes out as two question marks.
    QString result;
    for (const QChar c : text.left(100))
        result += c.isPrint() ? c : QChar(u'?');
    return result;
}

} // namespace

NotificationImageData NotificationImageData::fromImage(const QImage& image)
{
    // RGBA8888 keeps its bytes in the order R, G, B, A whatever the machine's byte order, which is
    // what the hint carries. The fixed sample size and channel count below hold only after this
    // conversion.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    NotificationImageData data;
    data.width = rgba.width();
    data.height = rgba.height();
    data.rowStride = int(rgba.bytesPerLine());
    data.hasAlpha = true;
    data.bitsPerSample = 8;
    data.channels = 4;
    // Copies the pixels, since `rgba` ends with this function. A 2 by 1 image gives a row stride
    // of 8 and 8 bytes of data.
    data.data = QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    return data;
}

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName,
                                                   QString desktopEntry, QObject* parent)
    : DesktopNotifications(parent), m_bus(std::move(bus)), m_appName(std::move(appName)),
      m_desktopEntry(std::move(desktopEntry))
{
    // Has to happen before the first post() with an image: QtDBus cannot marshal a type it has not
    // been told about.
    qDBusRegisterMetaType<NotificationImageData>();
    // Without a bus there is nothing to subscribe to and m_watcher stays null; call() then answers
    // with an error of its own.
    if (!m_bus.isConnected())
        return;
    // Any sender: the slots check it themselves, and say so when they drop a signal.
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(QDBusMessage)));
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(QDBusMessage)));
    m_watcher =
        new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &FreedesktopNotifications::onOwnerChanged);
}

FreedesktopNotifications::~FreedesktopNotifications()
{
    if (!m_bus.isConnected())
        return;
    // The arguments repeat those of the constructor, because QtDBus finds the subscription to drop
    // by comparing them.
    m_bus.disconnect(QString(), objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(QDBusMessage)));
    m_bus.disconnect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"),
                     this, SLOT(onNotificationClosed(QDBusMessage)));
}

// Turns every failure (no bus, a timeout, an error from the server) into an error message, so that
// callers need only look at the type of the reply. The message is taken by value because the
// coroutine uses it from its own frame.
QCoro::Task<QDBusMessage> FreedesktopNotifications::call(QDBusMessage message)
{
    if (!m_bus.isConnected())
        co_return QDBusMessage::createError(QDBusError::Disconnected,
                                            QStringLiteral("no session bus"));
    auto watcher =
        std::make_unique<QDBusPendingCallWatcher>(m_bus.asyncCall(message, callTimeoutMs));
    // A call that has already finished, such as one that failed on sending, has its reply ready
    // and needs no wait.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

QCoro::Task<std::optional<FreedesktopNotifications::ServerInformation>>
FreedesktopNotifications::getServerInformation()
{
    const QDBusMessage reply = co_await call(QDBusMessage::createMethodCall(
        serviceName, objectPath, interfaceName, QStringLiteral("GetServerInformation")));
    const QVariantList args = reply.arguments();
    // Four values are read below, so a shorter answer counts as no answer, just like an error
    // reply.
    if (reply.type() != QDBusMessage::ReplyMessage || args.size() < 4)
        co_return std::nullopt;
    co_return ServerInformation{args.at(0).toString(), args.at(1).toString(), args.at(2).toString(),
                                args.at(3).toString()};
}

QCoro::Task<std::optional<QStringList>> FreedesktopNotifications::getCapabilities()
{
    const QDBusMessage reply = co_await call(QDBusMessage::createMethodCall(
        serviceName, objectPath, interfaceName, QStringLiteral("GetCapabilities")));
    // No usable answer is kept apart from an empty list, which is a real answer from a server
    // without capabilities; serverReadsMarkup() treats the two differently.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply.arguments().constFirst().toStringList();
}

QCoro::Task<bool> FreedesktopNotifications::isAvailable()
{
    // Asks a real question instead of looking for the bus name, so a server that holds the name
    // but does not answer counts as absent.
    const std::optional<ServerInformation> information = co_await getServerInformation();
    co_return information.has_value();
}

QCoro::Task<bool> FreedesktopNotifications::serverReadsMarkup()
{
    // Answered once per server: onOwnerChanged() empties the cache when the name changes hands.
    if (m_readsMarkup)
        co_return *m_readsMarkup;
    QPointer<FreedesktopNotifications> self(this);
    const std::optional<QStringList> capabilities = co_await getCapabilities();
    // Without an answer, escape anyway: escaped text on a plain server is only less pretty.
    const bool readsMarkup = !capabilities || capabilities->contains(QStringLiteral("body-markup"));
    // Only a real answer is remembered. After a failed call the text is escaped this time, and the
    // next post() asks again.
    if (self && capabilities)
        m_readsMarkup = readsMarkup;
    co_return readsMarkup;
}

// Goes over the input once, so the ampersands it writes are not escaped a second time: "a<b&c"
// becomes "a&lt;b&amp;c".
QString FreedesktopNotifications::escapeBodyMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QString FreedesktopNotifications::withoutControlCharacters(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Tabs and carriage returns are dropped without a space in their place, so "a", tab, "b"
        // becomes "ab".
        if ((u < 0x20 && u != u'\n') || (u >= 0x7f && u <= 0x9f))
            continue;
        kept += c;
    }
    return kept;
}

// Other posts, removals and server changes can run during either wait, so m_shown is looked up
// afresh afterwards and no iterator is carried across. When the result is false, this call has
// recorded nothing.
QCoro::Task<bool> FreedesktopNotifications::post(DesktopNotification notification)
{
    QPointer<FreedesktopNotifications> self(this);
    const bool readsMarkup = co_await serverReadsMarkup();
    if (!self)
        co_return false;

    QVariantMap hints;
    if (!m_desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    if (!notification.image.isNull())
        hints.insert(QStringLiteral("image-data"),
                     QVariant::fromValue(NotificationImageData::fromImage(notification.image)));
    else if (!notification.imagePath.isEmpty())
        hints.insert(QStringLiteral("image-path"),
                     QUrl::fromLocalFile(notification.imagePath).toString());
    if (!notification.soundFile.isEmpty())
        hints.insert(QStringLiteral("sound-file"), notification.soundFile);

    const auto existing = m_shown.constFind(notification.identifier);
    // An id of 0 asks the server for a new notification; the id of a shown one asks it to replace
    // that one in place.
    const quint32 replacesId = existing != m_shown.constEnd() ? existing->serverId : 0;
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                          QStringLiteral("Notify"));
    const QString body = withoutControlCharacters(notification.body);
    // Notify takes its arguments by position: application name, id to replace, icon, summary,
    // body, actions, hints, timeout. Actions are pairs of key and label, and the key here is the
    // one onActionInvoked() expects back. The timeout of -1 leaves the expiry to the server, and
    // its cast keeps the argument a 32-bit integer, as the method's signature demands.
    message << m_appName << replacesId << m_desktopEntry
            << withoutControlCharacters(notification.summary)
            << (readsMarkup ? escapeBodyMarkup(body) : body)
            << QStringList{defaultAction, QStringLiteral("Open")} << hints << qint32(-1);

    const QDBusMessage reply = co_await call(message);
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcNotif).noquote() << "[NOTIF] The notification server did not take the "
                                        "notification: " +
                                            shown(reply.errorName());
        co_return false;
    }
    const quint32 id = reply.arguments().constFirst().toUInt();
    // Here 0 stands for "no notification" (see serverId()), so it cannot be recorded as an id and
    // counts as a refusal.
    if (id == 0)
        co_return false;

    // Another notification still shows under this identifier (a post that crossed this one, or
    // a server that did not replace in place): it is closed, so that one identifier is one
    // notification.
    const auto previous = m_shown.constFind(notification.identifier);
    // Two first posts for "a" that cross both ask for a new notification. If they are answered
    // with ids 5 and then 6, the second answer finds 5 recorded, closes it and keeps 6.
    if (previous != m_shown.constEnd() && previous->serverId != id) {
        const quint32 stale = previous->serverId;
        // With the id gone from this map, the server's NotificationClosed for it finds no
        // identifier, and closed() is not emitted for an identifier that still shows.
        m_byServerId.remove(stale);
        m_closedByUs.insert(stale);
        closeOnServer(stale);
    }
    // The id may have named another identifier of ours before (servers reuse ids).
    const QString former = m_byServerId.value(id);
    // Only m_shown needs clearing here, because the insert below overwrites the id's entry in
    // m_byServerId.
    if (!former.isEmpty() && former != notification.identifier)
        m_shown.remove(former);
    // The id is in use again, so a mark left from an earlier notification that we closed no longer
    // applies.
    m_closedByUs.remove(id);
    // The sender of the reply is kept as the owner: identifierFor() compares signals with it, and
    // onOwnerChanged() finds the entries of a vanished server by it. Only userInfo is moved from,
    // as the identifier is still needed on the next line.
    m_shown.insert(notification.identifier,
                   Shown{id, reply.service(), std::move(notification.userInfo)});
    m_byServerId.insert(id, notification.identifier);
    co_return true;
}

void FreedesktopNotifications::remove(const QString& identifier)
{
    const auto it = m_shown.constFind(identifier);
    if (it == m_shown.constEnd())
        return;
    // Copied out first, because forget() erases the entry the iterator points to.
    const quint32 id = it->serverId;
    // Forgotten before closed() is emitted, so a slot that asks delivered() no longer finds it.
    // The signal is sent from here because the server's own one will no longer match an
    // identifier.
    forget(identifier);
    m_closedByUs.insert(id);
    closeOnServer(id);
    emit closed(identifier);
}

void FreedesktopNotifications::closeOnServer(quint32 id)
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                          QStringLiteral("CloseNotification"));
    message << id;
    // Nothing waits for the answer: the notification is gone for us either way.
    m_bus.asyncCall(message, callTimeoutMs);
}

QStringList FreedesktopNotifications::delivered() const
{
    // The order is that of the hash, so callers cannot rely on it to tell which came first.
    return m_shown.keys();
}

QVariantMap FreedesktopNotifications::userInfo(const QString& identifier) const
{
    // An unknown identifier yields a default Shown, hence the empty map here and the 0 in
    // serverId().
    return m_shown.value(identifier).userInfo;
}

quint32 FreedesktopNotifications::serverId(const QString& identifier) const
{
    return m_shown.value(identifier).serverId;
}

// Drops both map entries but neither emits closed() nor tells the server; that is up to the
// caller. An unknown identifier is ignored.
void FreedesktopNotifications::forget(const QString& identifier)
{
    const auto it = m_shown.find(identifier);
    if (it == m_shown.end())
        return;
    m_byServerId.remove(it->serverId);
    m_shown.erase(it);
}

QString FreedesktopNotifications::identifierFor(const QDBusMessage& message, const char* signal)
{
    const QVariantList args = message.arguments();
    // The arguments come from whatever program sent the signal, so their presence and type are
    // checked before use.
    if (args.isEmpty() || !args.constFirst().canConvert<quint32>()) {
        qCInfo(lcNotif).noquote() << QStringLiteral("[NOTIF] Ignoring a malformed %1 from %2")
                                         .arg(QLatin1String(signal), shown(message.service()));
        return {};
    }
    const quint32 id = args.constFirst().toUInt();
    const QString identifier = m_byServerId.value(id);
    // Removing the id from m_closedByUs both tests the mark and uses it up: the first signal for
    // an id that we closed passes without a log line, a second one is logged like a stranger's.
    if (identifier.isEmpty()) {
        // Other programs' notifications on the same server send these too.
        if (!m_closedByUs.remove(id))
            qCDebug(lcNotif).noquote()
                << QStringLiteral("[NOTIF] Ignoring %1 for id %2: not one of ours")
                       .arg(QLatin1String(signal))
                       .arg(id);
        return {};
    }
    // The bus daemon, not the sender, fills in this name. If ":1.20" answered our Notify, a signal
    // for the same id from ":1.99" is ignored.
    if (message.service() != m_shown.value(identifier).owner) {
        qCWarning(lcNotif).noquote()
            << QStringLiteral("[NOTIF] Ignoring %1 from %2: not the notification server")
                   .arg(QLatin1String(signal), shown(message.service()));
        return {};
    }
    return identifier;
}

void FreedesktopNotifications::onActionInvoked(const QDBusMessage& message)
{
    const QString identifier = identifierFor(message, "ActionInvoked");
    if (identifier.isEmpty())
        return;
    const QVariantList args = message.arguments();
    // A signal without an action gives an empty string, which is then ignored as an unknown
    // action.
    const QString action = args.size() > 1 ? args.at(1).toString() : QString();
    if (action != defaultAction) {
        qCInfo(lcNotif).noquote() << "[NOTIF] Ignoring unknown notification action " +
                                         shown(action);
        return;
    }
    // The entry stays recorded after a click; it is the server's NotificationClosed, remove() or a
    // change of server that ends it.
    emit activated(identifier, m_shown.value(identifier).userInfo);
}

void FreedesktopNotifications::onNotificationClosed(const QDBusMessage& message)
{
    const QString identifier = identifierFor(message, "NotificationClosed");
    if (identifier.isEmpty())
        return;
    // Forgotten before the signal, so a slot that posts again under this identifier asks for a new
    // notification and does not try to replace the closed one.
    forget(identifier);
    emit closed(identifier);
}

void FreedesktopNotifications::onOwnerChanged(const QString&, const QString& oldOwner,
                                              const QString&)
{
    // A server that went away took its notifications, and a new one may read markup otherwise.
    m_readsMarkup.reset();
    // The marks hold ids of the server that went away; another server may give the same numbers to
    // other notifications.
    m_closedByUs.clear();
    QStringList gone;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        // Entries that a new server has already accepted carry a different owner and stay.
        if (it->owner == oldOwner)
            gone << it.key();
    }
    // A separate pass, because forget() erases from m_shown and a slot on closed() may change it
    // too, either of which would upset the iteration above.
    for (const QString& identifier : std::as_const(gone)) {
        forget(identifier);
        emit closed(identifier);
    }
}

} // namespace quorvane
