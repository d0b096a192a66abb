#include "feed/FeedProfileSync.h"

#include "autoapply/TovrakState.h"
#include "feed/FeedLogging.h"
#include "session/UrlLoadingError.h"

#include <QJsonValue>

#include <exception>

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

FeedProfileSync::FeedProfileSync(FeedProfileSyncServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_tovrakState(m_services.tovrakState)
{
}

quint64 FeedProfileSync::currentSession() const
{
    return m_services.sessionGeneration ? m_services.sessionGeneration() : 0;
}

void FeedProfileSync::loadResumes()
{
    qCCritical(lcViewModel).noquote() << u"[Resumes] loadResumes called"_s;
    runLoadResumes();
}

QCoro::Task<> FeedProfileSync::runLoadResumes()
{
    const QPointer<FeedProfileSync> self(this);
    const APIService api = m_services.api();
    std::optional<QList<ResumeItem>> resumes;
    std::exception_ptr failure;
    try {
        resumes = co_await api.fetchResumes();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!resumes) {
        qCCritical(lcViewModel).noquote()
            << u"[Resumes] Failed: %1"_s.arg(quorvane::errorText(failure));
        co_return;
    }
    qCCritical(lcViewModel).noquote() << u"[Resumes] Loaded %1 resumes"_s.arg(resumes->size());
    m_resumes = std::move(*resumes);
    emit resumesChanged();
}

QCoro::Task<> FeedProfileSync::loadTovrakState()
{
    const QPointer<FeedProfileSync> self(this);
    const quint64 session = currentSession();
    // Read before the requests go out: a press of the switch while they are out makes what the
    // profile says too old to write (TovrakState::assignFromProfile).
    const quint64 switchEpoch = m_tovrakState ? m_tovrakState->switchEpoch() : 0;
    const APIService api = m_services.api();
    // Both requests go out before either is awaited; the second is awaited also after the first
    // failed, so that the results are combined only once both are in. Each call copies what it
    // needs into its own coroutine, so neither depends on `api` or on this frame.
    QCoro::Task<QJsonObject> profileTask = api.fetchCurrentUser();
    QCoro::Task<ApplicationListPage> applicationsTask = api.fetchApplications(0, 0);
    std::optional<QJsonObject> profile;
    std::optional<ApplicationListPage> applications;
    std::exception_ptr failure;
    try {
        profile = co_await std::move(profileTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        applications = co_await std::move(applicationsTask);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        qCCritical(lcViewModel).noquote()
            << u"[Tovrak] loadTovrakState failed: %1"_s.arg(quorvane::errorText(failure));
        co_return;
    }

    QHash<qint64, Application> byJobId;
    for (const Application& application : applications->applications) {
        if (!byJobId.contains(application.jobId))
            byJobId.insert(application.jobId, application);
    }

    const QJsonValue flag = profile->value(u"auto_apply_enabled"_s);
    const bool enabled = flag.isBool() && flag.toBool();
    // After a sign-out (or a new sign-in) the screen and this model are on their way out; a
    // profile of the old session must not reach the shared, stored flag meanwhile.
    if (currentSession() != session) {
        ++m_droppedStaleResults;
        co_return;
    }
    if (TovrakState* tovrak = m_tovrakState.data()) {
        if (tovrak->isProfileReadStale(switchEpoch))
            ++m_droppedStaleResults;
        else
            tovrak->assignFromProfile(enabled, switchEpoch);
    }
    setApplications(std::move(byJobId));
}

void FeedProfileSync::setApplications(QHash<qint64, Application> byJobId)
{
    if (byJobId == m_applicationsByJobId)
        return;
    const QHash<qint64, Application> previous =
        std::exchange(m_applicationsByJobId, std::move(byJobId));
    emit applicationsByJobIdChanged();
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (!m_applicationsByJobId.contains(it.key()) ||
            m_applicationsByJobId.value(it.key()) != *it)
            m_services.applicationChanged(it.key());
    }
    for (auto it = m_applicationsByJobId.cbegin(); it != m_applicationsByJobId.cend(); ++it) {
        if (!previous.contains(it.key()))
            m_services.applicationChanged(it.key());
    }
}

} // namespace quorvane
