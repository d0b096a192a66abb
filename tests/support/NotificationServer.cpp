/*
 * Plays the desktop's notification service for a test, over QtDBus. start() exports the object and
 * claims the well-known name; from then on client calls arrive in the scriptable slots, which fill
 * calls and closeRequests, and emitting a scriptable signal sends it out on the bus. The static
 * helpers decode the image hint of a recorded Call afterwards. Connections are found again through
 * the names built in the constructor, so no connection object is stored.
 */
#include "support/NotificationServer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace quorvane::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

NotificationServer::NotificationServer(QString busAddress, QStringList caps, QObject* parent)
    : QObject(parent), capabilities(std::move(caps)), m_busAddress(std::move(busAddress))
{
    // QtDBus keeps connections by name within the process, so the counter gives each instance its
    // own pair: the second server's names end in 2.
    static int counter = 0;
    ++counter;
    m_connectionName = QStringLiteral("quorvane-test-notification-server-%1").arg(counter);
    m_foreignName = QStringLiteral("quorvane-test-foreign-%1").arg(counter);
}

NotificationServer::~NotificationServer()
{
    stop();
    QDBusConnection::disconnectFromBus(m_foreignName);
}

QDBusConnection NotificationServer::connectTo(const QString& name) const
{
    // connectToBus() returns the existing connection when the name is already open, so repeated
    // foreignSignal() calls share one sender.
    return m_busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                  : QDBusConnection::connectToBus(m_busAddress, name);
}

bool NotificationServer::start()
{
    QDBusConnection bus = connectTo(m_connectionName);
    if (!bus.isConnected())
        return false;
    // Exported before the name is claimed, so a client that sees the name appear can call at once.
    // Only scriptable members are exported, which keeps notified() local.
    if (!bus.registerObject(path, this,
                            QDBusConnection::ExportScriptableSlots |
                                QDBusConnection::ExportScriptableSignals))
        return false;
    m_started = bus.registerService(service);
    return m_started;
}

void NotificationServer::stop()
{
    if (!m_started)
        return;
    m_started = false;
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(service);
    bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString NotificationServer::uniqueName() const
{
    return QDBusConnection(m_connectionName).baseService();
}

void NotificationServer::invokeAction(quint32 id, const QString& key)
{
    emit ActionInvoked(id, key);
}

void NotificationServer::closeNotification(quint32 id, quint32 reason)
{
    emit NotificationClosed(id, reason);
}

void NotificationServer::foreignSignal(const QString& name, const QVariantList& arguments)
{
    QDBusConnection foreign = connectTo(m_foreignName);
    // The service constant doubles as the interface name. Arguments must already have the D-Bus
    // types wanted, such as quint32 for an id.
    QDBusMessage message = QDBusMessage::createSignal(path, service, name);
    message.setArguments(arguments);
    foreign.send(message);
}

NotificationImageData NotificationServer::imageHintOf(const Call& call)
{
    NotificationImageData image;
    const QVariant hint = call.hints.value(QStringLiteral("image-data"));
    // A structure inside a variant arrives as a QDBusArgument still to be demarshalled, and a
    // missing key gives an invalid QVariant that stops here. The fields below must be read in wire
    // order.
    if (!hint.canConvert<QDBusArgument>())
        return image;
    const QDBusArgument argument = hint.value<QDBusArgument>();
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >>
        image.bitsPerSample >> image.channels >> image.data;
    argument.endStructure();
    return image;
}

QImage NotificationServer::imageOf(const Call& call)
{
    const NotificationImageData image = imageHintOf(call);
    // Height 2 with rowStride 8 needs 16 bytes of data; 15 give a null image.
    if (image.width <= 0 || image.height <= 0 || image.bitsPerSample != 8 ||
        image.channels != 4 || !image.hasAlpha ||
        image.data.size() < qsizetype(image.rowStride) * image.height)
        return {};
    // This QImage only wraps the local buffer, so the deep copy is what outlives the return.
    return QImage(reinterpret_cast<const uchar*>(image.data.constData()), image.width,
                  image.height, image.rowStride, QImage::Format_RGBA8888)
        .copy();
}

QStringList NotificationServer::GetCapabilities()
{
    return capabilities;
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints,
                                int expireTimeout)
{
    // A refused call is not recorded and notified() stays silent. The error is the reply, so the 0
    // never reaches the client.
    if (refuse) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        return 0;
    }
    Call call{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, 0};
    // With replacesId 0 the first two calls get 1 and 2; replacesId 1 then keeps 1 and leaves the
    // counter alone, yet still appends its own entry.
    call.id = replacesId != 0 ? replacesId : m_nextId++;
    calls << call;
    emit notified();
    return call.id;
}

void NotificationServer::CloseNotification(uint id)
{
    // The id is not checked against calls, so unknown ids are recorded and signalled too.
    closeRequests << id;
    emit NotificationClosed(id, 3);
}

QString NotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                 QString& specVersion)
{
    vendor = QStringLiteral("Quorvane tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notification-server");
}

} // namespace quorvane::test
