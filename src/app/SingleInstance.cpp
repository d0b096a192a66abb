/*
 * Claims an application id as a D-Bus name on the connection it is given, which settles whether
 * this process is the primary copy, a secondary one, or alone because the bus gave no usable
 * answer. The primary also exports an object through which other processes can activate it, open
 * an address or trigger an action; the adaptor turns those calls into signals of SingleInstance. A
 * secondary copy uses the send methods to pass its request to the name's holder. claim() sets the
 * role and the registration flag that the destructor later undoes.
 */
#include "app/SingleInstance.h"

#include "platform/Logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace quorvane {

namespace {

// Outgoing calls name this interface, so it must stay equal to the adaptor's Q_CLASSINFO text.
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// The org.freedesktop.Application interface. platform_data (startup ids, activation tokens)
// is accepted and not used.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance* owner) : QDBusAbstractAdaptor(owner), m_owner(owner)
    {
    }

public slots:
    // QtDBus exports public slots under their C++ names and parameter types, so renaming one or
    // changing its signature changes the bus interface.
    void Activate(const QVariantMap& platformData)
    {
        Q_UNUSED(platformData)
        emit m_owner->activateRequested();
    }

    void Open(const QStringList& uris, const QVariantMap& platformData)
    {
        Q_UNUSED(platformData)
        const std::optional<QUrl> url = SingleInstance::openedUrl(uris);
        // The slot still returns normally, so the calling process gets an ordinary reply and no
        // error for an ignored address.
        if (!url) {
            qCInfo(lcApp).noquote() << "[APP] Ignoring an Open request without a usable address";
            return;
        }
        emit m_owner->openRequested({*url});
    }

    void ActivateAction(const QString& actionName, const QVariantList& parameter,
                        const QVariantMap& platformData)
    {
        Q_UNUSED(parameter)
        Q_UNUSED(platformData)
        emit m_owner->actionRequested(actionName);
    }

private:
    // Stays valid because the owner is also the QObject parent and deletes the adaptor.
    SingleInstance* m_owner;
};

} // namespace

SingleInstance::SingleInstance(QString appId, QDBusConnection connection, QObject* parent)
    : QObject(parent), m_appId(std::move(appId)), m_connection(std::move(connection))
{
    new ApplicationAdaptor(this); // owned by this object, as QtDBus requires
}

SingleInstance::~SingleInstance()
{
    // Name and object are released separately: when the name request fails with an error, the role
    // is alone while the object may still be registered.
    if (m_role == Role::primary)
        m_connection.unregisterService(m_appId);
    if (m_objectRegistered)
        m_connection.unregisterObject(objectPath(m_appId));
}

std::optional<QUrl> SingleInstance::openedUrl(const QStringList& uris)
{
    // Only the first address counts, and its length is checked before it is parsed: any program
    // on the bus may call Open, with a million addresses or one of many megabytes.
    if (uris.isEmpty() || uris.constFirst().size() > maxOpenedUrlLength)
        return std::nullopt;
    const QUrl url(uris.constFirst(), QUrl::StrictMode);
    // A relative text such as "docs/page" parses as a valid URL, so the missing scheme has to be
    // tested on its own.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString SingleInstance::objectPath(const QString& appId)
{
    QString path = appId;
    // Object paths allow neither dots nor hyphens: "org.example.my-app" becomes
    // "/org/example/my_app".
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return QLatin1Char('/') + path;
}

SingleInstance::Role SingleInstance::claim()
{
    if (!m_connection.isConnected()) {
        m_aloneReason = m_connection.lastError().message();
        if (m_aloneReason.isEmpty())
            m_aloneReason = QStringLiteral("not connected to a session bus");
        return m_role = Role::alone;
    }
    QDBusConnectionInterface* bus = m_connection.interface();
    if (!bus) {
        m_aloneReason = QStringLiteral("the bus daemon does not answer");
        return m_role = Role::alone;
    }
    // The object goes up before the name, so that a copy that sees the name can call it at once.
    m_objectRegistered =
        m_connection.registerObject(objectPath(m_appId), this, QDBusConnection::ExportAdaptors);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(m_appId, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    // An error reply says nothing about another copy, so the role is alone, not secondary.
    if (!reply.isValid()) {
        m_aloneReason = reply.error().message();
        return m_role = Role::alone;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        if (!m_objectRegistered) {
            qCWarning(lcApp).noquote() << "[APP] Could not publish" << objectPath(m_appId)
                                       << "on the session bus; a second copy cannot reach this one";
        }
        return m_role = Role::primary;
    }
    // Another process holds the name. The object comes down again, and clearing the flag keeps the
    // destructor from unregistering it twice.
    if (m_objectRegistered) {
        m_connection.unregisterObject(objectPath(m_appId));
        m_objectRegistered = false;
    }
    return m_role = Role::secondary;
}

void SingleInstance::sendActivate()
{
    // The empty map fills the platform_data argument, which the method's signature requires.
    send(QStringLiteral("Activate"), {QVariantMap()});
}

void SingleInstance::sendOpen(const QList<QUrl>& urls)
{
    QStringList uris;
    for (const QUrl& url : urls)
        uris << url.toString(QUrl::FullyEncoded);
    send(QStringLiteral("Open"), {uris, QVariantMap()});
}

void SingleInstance::send(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_appId, objectPath(m_appId), applicationInterface, method);
    call.setArguments(arguments);
    // The call does not block. The outcome is logged only if this object and an event loop are
    // still there when the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [method](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (finished->isError()) {
                    qCWarning(lcApp).noquote() << "[APP] The running copy did not take" << method
                                               << ":" << finished->error().message();
                }
            });
}

} // namespace quorvane

#include "SingleInstance.moc"
