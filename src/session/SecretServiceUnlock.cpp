#include "session/SecretServiceUnlock.h"

#include "platform/DeleteLater.h"
#include "platform/Logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <QCoroSignal>

#include <memory>

namespace quorvane {

namespace {

const QString service = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString noObject = QStringLiteral("/");

// Always resumes from the event loop, even for a reply that is in already (the watcher emits
// `finished` for it on the next round): signals the bus sent before the reply have then been
// delivered, which the wait for the Secret Service relies on.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message)
{
    std::unique_ptr<QDBusPendingCallWatcher, DeleteLater> watcher(
        new QDBusPendingCallWatcher(bus.asyncCall(message)));
    co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

CredentialResult unavailable(const QString& detail)
{
    return {CredentialResult::Status::Unavailable, {}, detail};
}

} // namespace

// Receives the prompt's Completed signal (string-based D-Bus connections need a slot).
class SecretPromptWatch : public QObject {
    Q_OBJECT
public:
    bool dismissed = true;
public slots:
    void completed(bool wasDismissed, const QDBusVariant&)
    {
        dismissed = wasDismissed;
        emit done();
    }
signals:
    void done();
};

QCoro::Task<CredentialResult> unlockDefaultCollection(QDBusConnection bus,
                                                      std::chrono::milliseconds promptLimit)
{
    if (!bus.isConnected())
        co_return CredentialResult::ok();
    QDBusMessage alias = QDBusMessage::createMethodCall(service, servicePath, serviceInterface,
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await call(bus, alias);
    // No Secret Service on the bus: the credential store reports that itself.
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty())
        co_return CredentialResult::ok();
    const QString collection = aliasReply.arguments().constFirst().value<QDBusObjectPath>().path();
    // No default collection yet: lookups find nothing without asking.
    if (collection.isEmpty() || collection == noObject)
        co_return CredentialResult::ok();

    QDBusMessage locked = QDBusMessage::createMethodCall(
        service, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage lockedReply = co_await call(bus, locked);
    if (lockedReply.type() != QDBusMessage::ReplyMessage || lockedReply.arguments().isEmpty())
        co_return CredentialResult::ok();
    if (!lockedReply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        co_return CredentialResult::ok();

    QDBusMessage unlock = QDBusMessage::createMethodCall(service, servicePath, serviceInterface,
                                                         QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    const QDBusMessage unlockReply = co_await call(bus, unlock);
    if (unlockReply.type() != QDBusMessage::ReplyMessage || unlockReply.arguments().size() < 2)
        co_return unavailable(unlockReply.errorMessage());
    const QString prompt = unlockReply.arguments().at(1).value<QDBusObjectPath>().path();
    if (prompt.isEmpty() || prompt == noObject)
        co_return CredentialResult::ok();

    // The one prompt: wait for the user's answer (within a limit, in case no prompter ever
    // answers).
    std::unique_ptr<SecretPromptWatch, DeleteLater> watch(new SecretPromptWatch);
    if (!bus.connect(service, prompt, promptInterface, QStringLiteral("Completed"), watch.get(),
                     SLOT(completed(bool, QDBusVariant))))
        co_return unavailable(QStringLiteral("cannot watch the unlock prompt"));
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, watch.get(), &SecretPromptWatch::done);
    auto done = qCoro(watch.get(), &SecretPromptWatch::done);
    QDBusMessage show =
        QDBusMessage::createMethodCall(service, prompt, promptInterface, QStringLiteral("Prompt"));
    show << QString();
    const QDBusMessage showReply = co_await call(bus, show);
    if (showReply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(service, prompt, promptInterface, QStringLiteral("Completed"), watch.get(),
                       SLOT(completed(bool, QDBusVariant)));
        co_return unavailable(showReply.errorMessage());
    }
    limit.start(promptLimit);
    co_await std::move(done);
    bus.disconnect(service, prompt, promptInterface, QStringLiteral("Completed"), watch.get(),
                   SLOT(completed(bool, QDBusVariant)));
    if (watch->dismissed)
        co_return unavailable(QStringLiteral("the keyring's unlock prompt was dismissed"));
    co_return CredentialResult::ok();
}

SecretServiceWatch::SecretServiceWatch(QDBusConnection bus)
    : m_bus(bus), m_watcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty())
                    return;
                ++m_arrivals;
                emit arrived();
            });
}

// Owned by one wait: woken by an arrival or by the wait's time limit.
class SecretServiceWait : public QObject {
    Q_OBJECT
signals:
    void done();
};

QCoro::Task<CredentialBackend::ServiceState>
awaitSecretService(QPointer<SecretServiceWatch> watch, quint64 seen, QDeadlineTimer deadline)
{
    using State = CredentialBackend::ServiceState;
    if (!watch || !watch->bus().isConnected())
        co_return State::Missing;
    const QDBusConnection bus = watch->bus();
    const auto arrivedSince = [&watch, seen] { return watch && watch->arrivals() > seen; };
    if (arrivedSince())
        co_return State::Arrived;
    std::unique_ptr<SecretServiceWait, DeleteLater> wait(new SecretServiceWait);
    QObject::connect(watch.data(), &SecretServiceWatch::arrived, wait.get(),
                     &SecretServiceWait::done);

    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << service;
    const QDBusMessage reply = co_await call(bus, hasOwner);
    // The bus sends an owner change before its answer to a later question, and `call` resumes
    // only once what came before the answer has been delivered: an owner that came in between
    // has been counted by now.
    if (arrivedSince())
        co_return State::Arrived;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return State::Missing;
    if (reply.arguments().constFirst().toBool())
        co_return State::Present;
    if (deadline.hasExpired())
        co_return State::Missing;

    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    qCInfo(lcAuth).noquote() << "The Secret Service is not running yet; waiting up to"
                             << remaining.count() << "ms for it to start";
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, wait.get(), &SecretServiceWait::done);
    auto done = qCoro(wait.get(), &SecretServiceWait::done);
    limit.start(remaining);
    co_await std::move(done);
    co_return arrivedSince() ? State::Arrived : State::Missing;
}

} // namespace quorvane

#include "SecretServiceUnlock.moc"
