#pragma once

#include "session/SessionCollaborators.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

namespace quorvane {

struct BuildConfig;
class Clock;
class Preferences;

// An error reported as a "$exception" event.
struct ErrorReport {
    QString typeName;    // the concrete type of the error, e.g. "CognitoError"
    QString description; // readable description
    QString domain;      // where it comes from, e.g. "UserNotifications"
    qint64 code = 0;
};

// An exception that reached the terminate handler.
struct UncaughtException {
    QString name; // the exception's type
    std::optional<QString> reason;
    QStringList callStackSymbols;
};

// Our client of the capture API of the second analytics service: one POST per event to
// <capture origin>/capture/, under an installation-wide distinct id that is anonymous until a
// user is identified. Without a capture key or origin in the build settings nothing is sent.
class PostHogService : public QObject, public ProductCapture {
    Q_OBJECT
public:
    static inline const QString anonymousIdKey = QStringLiteral("posthog_anonymous_id");

    PostHogService(const BuildConfig& config, Clock& clock, Preferences& preferences,
                   QNetworkAccessManager& network, QObject* parent = nullptr);
    ~PostHogService() override;

    // The process's instance, wired in main; null before that.
    static PostHogService* shared();
    static void setShared(PostHogService* service);

    std::optional<QString> distinctId() const { return m_distinctId; }
    bool isIdentified() const { return m_isIdentified; }
    // Whether a capture key and an acceptable origin are configured.
    bool canSend() const { return !m_apiKey.isEmpty() && !m_host.isEmpty(); }

    void identify(const QString& distinctId, const QString& email);
    void capture(const QString& event, const QVariantMap& properties = {}) override;
    void reset();
    void captureError(const ErrorReport& error, const QVariantMap& properties = {});
    void captureException(const UncaughtException& exception);

    // Makes std::terminate report the exception in flight through shared() before aborting.
    static void installUncaughtExceptionHandler();

    // Requests started and not yet finished.
    int pendingSendCount() const { return int(m_pending.size()); }

private:
    void send(const QString& event, const QJsonObject& properties);
    void onSendFinished(QNetworkReply* reply);

    QString m_apiKey;
    QString m_host;
    QString m_platform;
    Clock& m_clock;
    Preferences& m_preferences;
    QNetworkAccessManager& m_network;
    std::optional<QString> m_distinctId;
    bool m_isIdentified = false;
    QList<QPointer<QNetworkReply>> m_pending;
};

// The calling thread's call stack, one symbol line per frame, innermost first.
QStringList callStackSymbols();

// Describes the exception being handled (std::current_exception()); called by the terminate
// handler, and usable inside any catch block.
UncaughtException describeCurrentException();

// Reports `exception` through PostHogService::shared(); from another thread the report is
// handed to the service's thread. Does not wait for the request.
void postHogUncaughtExceptionHandler(const UncaughtException& exception);

} // namespace quorvane
