#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorvane {

// One running copy per session. The first copy owns the app id as a name on the session bus and
// serves org.freedesktop.Application there; a later copy finds the name taken and hands its
// activation, or its URL arguments, to the first one.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this copy owns the name and serves the interface
        secondary, // another copy owns it
        alone,     // no session bus (or it refused us): run without the check
    };

    explicit SingleInstance(QString appId,
                            QDBusConnection connection = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // The longest address Open takes: a sign-in callback (an authorization code and a state, or
    // three tokens in the fragment) stays well below it.
    static constexpr qsizetype maxOpenedUrlLength = 16 * 1024;
    // What Open hands on from its `uris`: the first one, when it is at most maxOpenedUrlLength
    // long and parses as an absolute URL; the rest are dropped unread.
    static std::optional<QUrl> openedUrl(const QStringList& uris);

    // "/" followed by the app id with '.' as '/' and '-' as '_', as the interface prescribes.
    static QString objectPath(const QString& appId);

    // Publishes the interface, then asks for the name (never queued, never replacing).
    Role claim();
    // Why this copy runs alone.
    QString aloneReason() const { return m_aloneReason; }

    // Secondary only: ask the first copy to show itself, or to open `urls`. The call is sent at
    // once; a failure is logged when its reply arrives.
    void sendActivate();
    void sendOpen(const QList<QUrl>& urls);

signals:
    void activateRequested();
    void openRequested(const QList<QUrl>& urls);
    void actionRequested(const QString& name);

private:
    void send(const QString& method, const QVariantList& arguments);

    QString m_appId;
    QDBusConnection m_connection;
    Role m_role = Role::alone;
    QString m_aloneReason;
    bool m_objectRegistered = false;
};

} // namespace quorvane
