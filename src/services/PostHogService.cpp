/*
 * Sends analytics events and error reports as single JSON posts, and reports an uncaught exception
 * before the process dies. The capturing calls build a property set and end in send(), which adds
 * the key, the current id and the time and tracks the reply until it finishes. The terminate path
 * describes the exception, hands it to the shared instance on that instance's thread and waits
 * briefly for delivery. File-level atomics carry the instance pointer and the progress of sends,
 * since the dying thread may not be the service's own.
 */
#include "services/PostHogService.h"

#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "services/AppVersion.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <thread>
#include <typeinfo>

namespace quorvane {

namespace {

constexpr int requestTimeoutMs = 60 * 1000;
// How long a dying process gives the exception report to go out.
constexpr int terminateGraceMs = 3000;

// Read by the terminate handler from any thread.
std::atomic<PostHogService*> g_shared{nullptr};
// Counts the open requests of all instances, so a thread that must not touch m_pending can still
// see whether something is outstanding.
std::atomic<int> g_sendsInFlight{0};
// True from the moment a report is queued to the service's thread until captureException() has
// returned there.
std::atomic<bool> g_reportHandedOver{false};

QString newAnonymousId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // When demangling fails the raw name is kept; "St13runtime_error" becomes
    // "std::runtime_error". free() accepts null, so both outcomes share the call below.
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

void waitForReportDelivery()
{
    PostHogService* service = g_shared.load();
    if (!service || !QCoreApplication::instance())
        return;
    const QDeadlineTimer deadline(terminateGraceMs);
    // On the service's own thread the reply makes progress while events are processed; sleeping
    // here would block the very request being waited for.
    if (QThread::currentThread() == service->thread()) {
        while (service->pendingSendCount() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return;
    }
    // Another thread just polls. The flag is read first, and send() raises the counter before the
    // flag drops, so there is no gap in which both look finished while a request is starting.
    while ((g_reportHandedOver.load() || g_sendsInFlight.load() > 0) && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

[[noreturn]] void terminateWithReport()
{
    // A fault inside the report itself ends up here again: abort straight away then.
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (!entered.test_and_set()) {
        postHogUncaughtExceptionHandler(describeCurrentException());
        waitForReportDelivery();
    }
    std::abort();
}

} // namespace

PostHogService::PostHogService(const BuildConfig& config, Clock& clock, Preferences& preferences,
                               QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), m_apiKey(config.captureKey), m_platform(config.platform), m_clock(clock),
      m_preferences(preferences), m_network(network)
{
    // Trailing slashes go because send() appends "/capture/". An origin that fails the check below
    // leaves m_host empty, and canSend() is then false.
    QString host = config.captureOrigin;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    if (BuildConfig::isAcceptableOrigin(host))
        m_host = host;
    if (!canSend())
        qCInfo(lcPostHog).noquote() << "[PostHog] No capture key or origin configured; events "
                                       "are not sent";

    const QVariant stored = m_preferences.value(anonymousIdKey);
    // A stored value of another type, or an empty one, is treated as absent: a fresh id is made
    // and saved, and later starts reuse it.
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty()) {
        m_distinctId = stored.toString();
    } else {
        m_distinctId = newAnonymousId();
        m_preferences.setString(anonymousIdKey, *m_distinctId);
    }
}

PostHogService::~PostHogService()
{
    // The global pointer is cleared only if it still names this object; another instance that took
    // its place stays.
    PostHogService* self = this;
    g_shared.compare_exchange_strong(self, nullptr);
    // Replies still pending will no longer reach onSendFinished(), so their share of the global
    // counter is given back here.
    g_sendsInFlight -= int(m_pending.size());
}

PostHogService* PostHogService::shared()
{
    return g_shared;
}

void PostHogService::setShared(PostHogService* service)
{
    g_shared = service;
}

void PostHogService::identify(const QString& distinctId, const QString& email)
{
    // Taken before the id is overwritten: the event goes out under the new id and names the old
    // one. The new id is not saved, so the next start begins with the stored anonymous id.
    const QString previous = m_distinctId.value_or(QString());
    m_distinctId = distinctId;
    m_isIdentified = true;

    const QJsonObject set{{QStringLiteral("email"), email},
                          {QStringLiteral("platform"), m_platform},
                          {QStringLiteral("app_version"), shortVersionString()}};
    send(QStringLiteral("$identify"),
         {{QStringLiteral("$set"), set}, {QStringLiteral("$anon_distinct_id"), previous}});
}

void PostHogService::capture(const QString& event, const QVariantMap& properties)
{
    QJsonObject merged = QJsonObject::fromVariantMap(properties);
    // Inserted after the caller's properties, so these values win over equal keys.
    merged.insert(QStringLiteral("platform"), m_platform);
    merged.insert(QStringLiteral("app_version"), shortVersionString());
    merged.insert(QStringLiteral("$is_identified"), m_isIdentified);
    send(event, merged);
}

void PostHogService::reset()
{
    m_isIdentified = false;
    // The new id is saved at once, so the old one does not come back at the next start.
    m_distinctId = newAnonymousId();
    m_preferences.setString(anonymousIdKey, *m_distinctId);
}

void PostHogService::captureError(const ErrorReport& error, const QVariantMap& properties)
{
    QVariantMap merged = properties;
    merged.insert(QStringLiteral("$exception_type"), error.typeName);
    merged.insert(QStringLiteral("$exception_message"), error.description);
    merged.insert(QStringLiteral("$exception_source"), error.domain);
    merged.insert(QStringLiteral("error_code"), error.code);
    // This is the stack of the reporting call, not of the place where the error first arose.
    merged.insert(QStringLiteral("$exception_stack_trace_raw"),
                  callStackSymbols().join(QLatin1Char('\n')));
    capture(QStringLiteral("$exception"), merged);
}

void PostHogService::captureException(const UncaughtException& exception)
{
    capture(QStringLiteral("$exception"), {{QStringLiteral("$exception_type"), exception.name},
                                           {QStringLiteral("$exception_message"),
                                            exception.reason.value_or(QStringLiteral("Unknown"))},
                                           {QStringLiteral("$exception_stack_trace_raw"),
                                            exception.callStackSymbols.join(QLatin1Char('\n'))}});
}

void PostHogService::installUncaughtExceptionHandler()
{
    std::set_terminate(&terminateWithReport);
}

void PostHogService::send(const QString& event, const QJsonObject& properties)
{
    // An event that cannot be sent is dropped, not kept for later.
    if (!m_distinctId || !canSend())
        return;

    const QJsonObject body{
        {QStringLiteral("api_key"), m_apiKey},
        {QStringLiteral("event"), event},
        {QStringLiteral("distinct_id"), *m_distinctId},
        {QStringLiteral("timestamp"), m_clock.now().toUTC().toString(Qt::ISODate)},
        {QStringLiteral("properties"), properties},
    };

    QNetworkRequest request(QUrl(m_host + QStringLiteral("/capture/")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMs);
    // The key is in the body; a redirect must not carry it to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply* reply =
        m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    m_pending.append(reply);
    ++g_sendsInFlight;
    // deleteLater() waits for the event loop, so the reply is still valid when onSendFinished()
    // reads it, although this connection runs first.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onSendFinished(reply); });
}

void PostHogService::onSendFinished(QNetworkReply* reply)
{
    m_pending.removeAll(reply);
    --g_sendsInFlight;
    // The service's answer, whatever its status, is not read: only a transport failure counts.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A 500 answer sets an error but also has a status, so it is not logged; a refused connection
    // has no status and is.
    if (!answered && reply->error() != QNetworkReply::NoError)
        qCWarning(lcPostHog).noquote() << "[PostHog] Send failed:" << reply->errorString();
}

QStringList callStackSymbols()
{
    void* frames[128];
    // At most 128 frames are taken; a deeper stack loses its outermost ones.
    const int count = backtrace(frames, 128);
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    if (!symbols)
        return lines;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i)
        lines.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines;
}

UncaughtException describeCurrentException()
{
    UncaughtException described;
    described.callStackSymbols = callStackSymbols();
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        // std::terminate called without an exception in flight.
        described.name = QStringLiteral("std::terminate");
        return described;
    }
    const std::type_info* type = abi::__cxa_current_exception_type();
    described.name = type ? demangled(type->name()) : QStringLiteral("unknown");
    // Rethrowing gives access to what() behind the exception_ptr. An exception not derived from
    // std::exception keeps its type name and gets no reason, which captureException() sends as
    // "Unknown"; an empty what() ends the same way.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        const QString what = QString::fromLocal8Bit(e.what());
        if (!what.isEmpty())
            described.reason = what;
    } catch (...) {
    }
    return described;
}

void postHogUncaughtExceptionHandler(const UncaughtException& exception)
{
    PostHogService* service = PostHogService::shared();
    if (!service)
        return;
    if (QThread::currentThread() == service->thread()) {
        service->captureException(exception);
        return;
    }
    // The service is not thread-safe: its own thread sends the report.
    g_reportHandedOver = true;
    QMetaObject::invokeMethod(
        service,
        [service, exception]() {
            service->captureException(exception);
            g_reportHandedOver = false;
        },
        Qt::QueuedConnection);
}

} // namespace quorvane
