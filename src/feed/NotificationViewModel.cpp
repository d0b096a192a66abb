#include "feed/NotificationViewModel.h"

#include "api/APIError.h"
#include "autoapply/TovrakState.h"
#include "feed/ViewIds.h"
#include "platform/AppEvents.h"
#include "platform/Logging.h"
#include "session/UrlLoadingError.h"

#include <QJsonValue>

#include <exception>

Q_LOGGING_CATEGORY(lcViewModel, "quorvane.ViewModel")

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFirstPageErrorText = u"Failed to load jobs"_s;

const QList<int> kApplyRoles = {
    JobListModel::ApplyStatusRole,    JobListModel::ApplyStepRole,
    JobListModel::ApplyStepLabelRole, JobListModel::ApplyOutcomeBadgeRole,
    JobListModel::AppliedRole,
};
const QList<int> kApplicationRoles = {JobListModel::HasApplicationRole,
                                      JobListModel::ApplicationRole};

// Whole seconds since 1970, rounded down (also before 1970).
qint64 wholeSeconds(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// The page with every repeated id after its first occurrence left out: the merge and the
// list's index rely on one row per id.
QList<Job> firstOfEachId(const QList<Job>& page)
{
    QSet<qint64> seen;
    seen.reserve(page.size());
    QList<Job> unique;
    unique.reserve(page.size());
    for (const Job& job : page) {
        if (seen.contains(job.id))
            continue;
        seen.insert(job.id);
        unique.append(job);
    }
    return unique;
}

QVariantMap applicationObject(const Application& application)
{
    QVariantMap object{
        {u"id"_s, viewIdText(application.id)},       {u"jobId"_s, viewIdText(application.jobId)},
        {u"status"_s, application.status},           {u"jobTitle"_s, application.jobTitle},
        {u"companyName"_s, application.companyName}, {u"createdAt"_s, application.createdAt},
    };
    auto put = [&object](const QString& key, const auto& value) {
        if (value)
            object.insert(key, QVariant::fromValue(*value));
    };
    put(u"companyLogoUrl"_s, application.companyLogoUrl);
    put(u"jobUrl"_s, application.jobUrl);
    put(u"salaryMin"_s, application.salaryMin);
    put(u"salaryMax"_s, application.salaryMax);
    put(u"salaryCurrency"_s, application.salaryCurrency);
    put(u"submittedAt"_s, application.submittedAt);
    put(u"isClosed"_s, application.isClosed);
    put(u"pipelineStage"_s, application.pipelineStage);
    put(u"isIneligible"_s, application.isIneligible);
    return object;
}

QVariantMap resumeObject(const ResumeItem& resume)
{
    QVariantMap object{
        {u"id"_s, viewIdText(resume.id)},     {u"title"_s, resume.title},
        {u"is_default"_s, resume.is_default}, {u"has_parsed_data"_s, resume.has_parsed_data},
        {u"created_at"_s, resume.created_at},
    };
    if (resume.resume_source)
        object.insert(u"resume_source"_s, *resume.resume_source);
    return object;
}

} // namespace

NotificationViewModel::NotificationViewModel(FeedServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_tovrakState(m_services.tovrakState)
{
    Q_ASSERT(m_services.clock && m_services.events && m_services.api);
    m_jobs =
        new JobListModel([this](const Job& job, int role) { return derivedData(job, role); }, this);

    // Connected with this model as context: an event after teardown reaches nothing.
    AppEvents* events = m_services.events;
    connect(events, &AppEvents::popoverDidShow, this, [this] {
        m_popoverShown = true;
        onPopoverShown();
        startPolling();
    });
    connect(events, &AppEvents::popoverDidClose, this, [this] {
        m_popoverShown = false;
        discardTimer(m_pollTimer);
    });
    connect(events, &AppEvents::notificationTapped, this, [this] { refresh(); });
    connect(events, &AppEvents::wsNotificationReceived, this, [this] { refresh(); });
    connect(events, &AppEvents::wsReconnected, this, [this] {
        if (m_popoverShown)
            refresh();
    });
    if (TovrakState* tovrak = m_services.tovrakState) {
        // A press of the switch moves `enabled` at once and keeps `isToggling` set until the
        // service has answered: either marks a profile read that is out as too old.
        connect(tovrak, &TovrakState::enabledChanged, this, [this] {
            if (!m_assigningTovrak)
                ++m_tovrakFlips;
        });
        connect(tovrak, &TovrakState::isTogglingChanged, this, [this] { ++m_tovrakFlips; });
    }
}

NotificationViewModel::~NotificationViewModel()
{
    // The timers are children and go with this object; stop them first so that none fires
    // into a half-destroyed model.
    if (m_pollTimer)
        m_pollTimer->stop();
    for (const QPointer<Timer>& timer : std::as_const(m_applyPollTimers)) {
        if (timer)
            timer->stop();
    }
}

// --- Published state as QML reads it

QVariantList NotificationViewModel::notInterestedIdList() const
{
    QVariantList ids;
    ids.reserve(m_notInterestedIds.size());
    for (qint64 id : m_notInterestedIds)
        ids.append(viewIdText(id));
    return ids;
}

QVariantList NotificationViewModel::resumeList() const
{
    QVariantList list;
    list.reserve(m_resumes.size());
    for (const ResumeItem& resume : m_resumes)
        list.append(resumeObject(resume));
    return list;
}

QVariantMap NotificationViewModel::applyStateMap() const
{
    QVariantMap map;
    for (auto it = m_applyStates.cbegin(); it != m_applyStates.cend(); ++it) {
        map.insert(
            QString::number(it.key()),
            QVariantMap{{u"status"_s, it->status}, {u"step"_s, it->step.value_or(QString())}});
    }
    return map;
}

QVariantMap NotificationViewModel::applyNoteMap() const
{
    QVariantMap map;
    for (auto it = m_applyNotes.cbegin(); it != m_applyNotes.cend(); ++it)
        map.insert(QString::number(it.key()), *it);
    return map;
}

QVariantMap NotificationViewModel::applicationMap() const
{
    QVariantMap map;
    for (auto it = m_applicationsByJobId.cbegin(); it != m_applicationsByJobId.cend(); ++it)
        map.insert(QString::number(it.key()), applicationObject(*it));
    return map;
}

QStringList NotificationViewModel::appliedStatusList()
{
    return {u"submitted"_s, u"confirmed"_s, u"submitted_unconfirmed"_s};
}

QVariantMap NotificationViewModel::applyStepLabelMap()
{
    QVariantMap map;
    const QHash<QString, QString>& labels = applyStepLabels();
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        map.insert(it.key(), *it);
    return map;
}

// --- Vocabulary of the apply

const QSet<QString>& NotificationViewModel::appliedStatuses()
{
    static const QSet<QString> statuses{u"submitted"_s, u"confirmed"_s, u"submitted_unconfirmed"_s};
    return statuses;
}

const QHash<QString, QString>& NotificationViewModel::applyStepLabels()
{
    static const QHash<QString, QString> labels{
        {u"authenticating"_s, u"Signing in..."_s},
        {u"discovering_fields"_s, u"Reading form..."_s},
        {u"mapping_fields"_s, u"Mapping info..."_s},
        {u"filling_form"_s, u"Filling form..."_s},
        {u"uploading_resume"_s, u"Uploading resume..."_s},
        {u"answering_questions"_s, u"Answering questions..."_s},
        {u"submitting"_s, u"Submitting..."_s},
    };
    return labels;
}

std::optional<QString> NotificationViewModel::outcomeBadge(const QString& status)
{
    static const QHash<QString, QString> badges{
        {u"failed"_s, u"FAILED"_s},
        {u"timeout"_s, u"FAILED"_s},
        {u"bot_blocked"_s, u"FAILED"_s},
        {u"no_proxy"_s, u"FAILED"_s},
        {u"unsupported_fields"_s, u"FAILED"_s},
        {u"expired"_s, u"EXPIRED"_s},
        {u"skipped"_s, u"SKIPPED"_s},
        {u"non_english"_s, u"SKIPPED"_s},
        {u"cancelled"_s, u"SKIPPED"_s},
    };
    const auto it = badges.constFind(status);
    if (it == badges.cend())
        return std::nullopt;
    return *it;
}

bool NotificationViewModel::isShownNotInterested(const Job& job) const
{
    return job.isNotInterested != m_notInterestedIds.contains(job.id);
}

QString NotificationViewModel::applyStepLabel(const QVariant& jobId) const
{
    const std::optional<qint64> id = idFromView(jobId);
    return id ? stepLabelOf(*id) : QString();
}

QString NotificationViewModel::stepLabelOf(qint64 jobId) const
{
    const auto it = m_applyStates.constFind(jobId);
    if (it == m_applyStates.cend())
        return {};
    if (it->step) {
        const auto label = applyStepLabels().constFind(*it->step);
        if (label != applyStepLabels().cend())
            return *label;
    }
    if (it->status == "queuing"_L1)
        return u"Queuing..."_s;
    if (it->status == "pending"_L1)
        return u"Processing..."_s;
    return {};
}

QString NotificationViewModel::applyOutcomeBadge(const QString& status) const
{
    return outcomeBadge(status).value_or(QString());
}

bool NotificationViewModel::isAppliedStatus(const QString& status) const
{
    return appliedStatuses().contains(status);
}

QString NotificationViewModel::relativeTime(const QVariant& jobId) const
{
    const std::optional<qint64> id = idFromView(jobId);
    const Job* job = id ? m_jobs->find(*id) : nullptr;
    return job ? job->relativeTime(m_services.clock->now()) : QString();
}

QVariantMap NotificationViewModel::job(const QVariant& jobId) const
{
    const std::optional<qint64> id = idFromView(jobId);
    const std::optional<int> row = id ? m_jobs->rowOf(*id) : std::nullopt;
    if (!row)
        return {};
    QVariantMap object;
    const QModelIndex at = m_jobs->index(*row);
    const QHash<int, QByteArray> names = m_jobs->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        object.insert(QString::fromLatin1(*it), m_jobs->data(at, it.key()));
    return object;
}

QVariant NotificationViewModel::derivedData(const Job& job, int role) const
{
    const auto state = m_applyStates.constFind(job.id);
    const bool hasState = state != m_applyStates.cend();
    switch (role) {
    case JobListModel::ShownNotInterestedRole:
        return isShownNotInterested(job);
    case JobListModel::ApplyStatusRole:
        return hasState ? state->status : QString();
    case JobListModel::ApplyStepRole:
        return hasState ? state->step.value_or(QString()) : QString();
    case JobListModel::ApplyStepLabelRole:
        return stepLabelOf(job.id);
    case JobListModel::ApplyOutcomeBadgeRole:
        return hasState ? applyOutcomeBadge(state->status) : QString();
    case JobListModel::AppliedRole:
        return job.isApplied || (hasState && appliedStatuses().contains(state->status));
    case JobListModel::ApplyNoteRole:
        return m_applyNotes.value(job.id);
    case JobListModel::HasApplicationRole:
        return m_applicationsByJobId.contains(job.id);
    case JobListModel::ApplicationRole: {
        const auto it = m_applicationsByJobId.constFind(job.id);
        return it == m_applicationsByJobId.cend() ? QVariantMap() : applicationObject(*it);
    }
    default:
        return {};
    }
}

NotificationViewModel::Guard NotificationViewModel::makeGuard()
{
    return Guard{QPointer<NotificationViewModel>(this), currentSession()};
}

quint64 NotificationViewModel::currentSession() const
{
    return m_services.sessionGeneration ? m_services.sessionGeneration() : 0;
}

bool NotificationViewModel::Guard::ok() const
{
    return !model.isNull();
}

bool NotificationViewModel::Guard::sameSession() const
{
    return model && model->currentSession() == session;
}

// --- Setters that notify

void NotificationViewModel::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void NotificationViewModel::setIsLoadingMore(bool loading)
{
    if (loading == m_isLoadingMore)
        return;
    m_isLoadingMore = loading;
    emit isLoadingMoreChanged();
}

void NotificationViewModel::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void NotificationViewModel::flipNotInterested(qint64 jobId)
{
    if (!m_notInterestedIds.remove(jobId))
        m_notInterestedIds.insert(jobId);
    emit notInterestedIdsChanged();
    m_jobs->derivedChanged(jobId, {JobListModel::ShownNotInterestedRole});
}

void NotificationViewModel::setApplyState(qint64 jobId, ApplyState state)
{
    const auto it = m_applyStates.constFind(jobId);
    if (it != m_applyStates.cend() && *it == state)
        return;
    m_applyStates.insert(jobId, std::move(state));
    emit applyStatesChanged();
    m_jobs->derivedChanged(jobId, kApplyRoles);
}

void NotificationViewModel::setApplyNote(qint64 jobId, std::optional<QString> note)
{
    const bool had = m_applyNotes.contains(jobId);
    if (!note && !had)
        return;
    if (note && had && m_applyNotes.value(jobId) == *note)
        return;
    if (note)
        m_applyNotes.insert(jobId, *note);
    else
        m_applyNotes.remove(jobId);
    emit applyNotesChanged();
    m_jobs->derivedChanged(jobId, {JobListModel::ApplyNoteRole});
}

void NotificationViewModel::markApplied(qint64 jobId)
{
    if (const std::optional<int> row = m_jobs->rowOf(jobId))
        m_jobs->updateRow(*row, [](Job& job) { job.isApplied = true; });
}

Timer* NotificationViewModel::makeTimer()
{
    Timer* timer = m_services.clock->createTimer().release();
    timer->setParent(this);
    return timer;
}

void NotificationViewModel::discardTimer(QPointer<Timer>& timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

// --- Creation rule, first page, paging

void NotificationViewModel::onPopoverShown()
{
    if (m_jobs->count() == 0 || !m_lastFetchTime)
        loadJobs();
    else if (m_lastFetchTime->msecsTo(m_services.clock->now()) > popoverRefreshGap.count())
        refresh();
    if (m_resumes.isEmpty())
        loadResumes();
}

void NotificationViewModel::loadJobs()
{
    setIsLoading(true);
    setError(std::nullopt);
    // The local toggles belong to the list this load replaces. A revert of a toggle still out
    // would flip a job the user never touched on the new list.
    ++m_toggleGeneration;
    if (!m_notInterestedIds.isEmpty()) {
        const QSet<qint64> dropped = std::exchange(m_notInterestedIds, {});
        emit notInterestedIdsChanged();
        for (qint64 id : dropped)
            m_jobs->derivedChanged(id, {JobListModel::ShownNotInterestedRole});
    }
    runLoadJobs(++m_listGeneration);
}

QCoro::Task<> NotificationViewModel::runLoadJobs(quint64 generation)
{
    const Guard guard = makeGuard();
    const APIService api = m_services.api();
    std::optional<JobFeedPage> page;
    bool sessionExpired = false;
    try {
        page = co_await api.fetchJobFeed(pageSize, std::nullopt);
    } catch (const APIError& error) {
        sessionExpired = error.kind() == APIError::Kind::sessionExpired;
    } catch (...) {
    }
    // A later loadJobs owns the list and the loading flag now.
    if (!guard.ok())
        co_return;
    if (generation != m_listGeneration) {
        ++m_droppedStaleResults;
        co_return;
    }

    if (!page) {
        if (!sessionExpired)
            setError(kFirstPageErrorText);
        setIsLoading(false);
        co_return;
    }

    m_jobs->replaceAll(firstOfEachId(page->jobs));
    // The new rows carry the service's own applied flags.
    m_appliesGivenUp.clear();
    qCDebug(lcStartup).noquote() << "feed first page," << m_jobs->count() << "jobs";
    m_hasMore = page->hasMore;
    m_nextCursor = page->nextCursor;
    m_lastFetchTime = m_services.clock->now();
    if (m_resumes.isEmpty())
        loadResumes();
    loadTovrakState();
    setIsLoading(false);
}

void NotificationViewModel::loadMoreIfNeeded(const QVariant& jobId)
{
    const std::optional<qint64> id = idFromView(jobId, lcViewModel(), "[Feed] Paging check"_L1);
    if (!id)
        return;
    if (const Job* job = m_jobs->find(*id))
        loadMoreIfNeeded(*job);
}

void NotificationViewModel::loadMoreIfNeeded(const Job& job)
{
    if (!m_hasMore || m_isLoadingMore || m_isLoading)
        return;
    const int threshold = std::max(0, m_jobs->count() - loadAheadRows);
    const std::optional<int> row = m_jobs->rowOf(job.id);
    if (!row)
        return;
    if (*row >= threshold)
        loadMore();
}

void NotificationViewModel::loadMore()
{
    if (!m_nextCursor || !m_hasMore || m_isLoadingMore)
        return;
    setIsLoadingMore(true);
    runLoadMore(m_listGeneration, *m_nextCursor);
}

QCoro::Task<> NotificationViewModel::runLoadMore(quint64 generation, QString cursor)
{
    const Guard guard = makeGuard();
    const APIService api = m_services.api();
    std::optional<JobFeedPage> page;
    try {
        page = co_await api.fetchJobFeed(pageSize, cursor);
    } catch (...) {
    }
    if (!guard.ok())
        co_return;
    setIsLoadingMore(false);
    if (!page)
        co_return;
    // A page that follows a list or a cursor that has since been replaced would append jobs
    // out of place and set a cursor that belongs to no list.
    if (generation != m_listGeneration || m_nextCursor != cursor) {
        ++m_droppedStaleResults;
        co_return;
    }

    const QList<Job> jobs = firstOfEachId(page->jobs);
    // An empty page has no span to prune within; taking it as "everything" would empty the
    // list the user is reading.
    if (!jobs.isEmpty())
        pruneJobs(jobs, page->hasMore, wholeSeconds(jobs.first().createdAt));
    QList<Job> added;
    for (const Job& job : jobs) {
        if (!m_jobs->rowOf(job.id))
            added.append(job);
    }
    m_jobs->append(added);
    m_hasMore = page->hasMore;
    m_nextCursor = page->nextCursor;
}

// --- Refresh and merge

void NotificationViewModel::refresh()
{
    m_lastFetchTime = m_services.clock->now();
    // A burst of pushes or taps costs one request in flight and one after it: the one after
    // it starts once the first answer is in, so it sees everything the burst announced.
    if (m_refreshInFlight) {
        m_refreshQueued = true;
        return;
    }
    m_refreshInFlight = true;
    runRefresh();
}

QCoro::Task<> NotificationViewModel::runRefresh()
{
    const Guard guard = makeGuard();
    bool again = true;
    while (again) {
        const quint64 generation = m_listGeneration;
        const APIService api = m_services.api();
        std::optional<JobFeedPage> page;
        try {
            page = co_await api.fetchJobFeed(pageSize, std::nullopt);
        } catch (...) {
        }
        if (!guard.ok())
            co_return;
        // A first page loaded meanwhile is newer than this one: merged over it, this page would
        // prune the jobs that only the newer page brought.
        if (page && generation != m_listGeneration)
            ++m_droppedStaleResults;
        else if (page)
            mergeRefreshPage(page->jobs, page->hasMore);
        again = std::exchange(m_refreshQueued, false);
    }
    m_refreshInFlight = false;
}

void NotificationViewModel::mergeRefreshPage(const QList<Job>& pageJobs, bool more)
{
    const QList<Job> page = firstOfEachId(pageJobs);
    pruneJobs(page, more, std::nullopt);

    QList<Job> added;
    for (const Job& job : page) {
        if (!m_jobs->rowOf(job.id))
            added.append(job);
    }
    if (!added.isEmpty())
        m_jobs->mergeSorted(added, &NotificationViewModel::newestFirst);

    bool togglesChanged = false;
    for (const Job& server : page) {
        const std::optional<int> row = m_jobs->rowOf(server.id);
        if (!row)
            continue;
        const Job& local = m_jobs->jobs().at(*row);
        if (m_notInterestedIds.contains(server.id) &&
            server.isNotInterested != local.isNotInterested) {
            // The service has caught up with the user's toggle.
            m_notInterestedIds.remove(server.id);
            togglesChanged = true;
        }
        // Of an apply given up at its deadline, the service's word on it is all there is.
        const bool takeApplied = m_appliesGivenUp.remove(server.id) && server.isApplied;
        m_jobs->updateRow(*row, [&server, takeApplied](Job& job) {
            if (job.state == JobState::unread && server.state == JobState::old)
                job.state = JobState::old;
            job.isNotInterested = server.isNotInterested;
            if (takeApplied)
                job.isApplied = true;
        });
    }
    if (togglesChanged)
        emit notInterestedIdsChanged();
}

void NotificationViewModel::pruneJobs(const QList<Job>& page, bool more,
                                      std::optional<qint64> newest)
{
    qint64 oldest = 0;
    if (more) {
        if (page.isEmpty())
            return;
        oldest = wholeSeconds(page.last().createdAt);
    }
    QSet<qint64> pageIds;
    pageIds.reserve(page.size());
    for (const Job& job : page)
        pageIds.insert(job.id);

    const int removed = m_jobs->removeIf([&](const Job& job) {
        if (pageIds.contains(job.id))
            return false;
        if (m_notInterestedIds.contains(job.id) || job.isNotInterested)
            return false;
        if (job.isApplied || m_applyStates.contains(job.id))
            return false;
        const qint64 created = wholeSeconds(job.createdAt);
        if (more && created <= oldest)
            return false;
        if (newest && created >= *newest)
            return false;
        return true;
    });
    if (removed > 0)
        qCInfo(lcViewModel).noquote()
            << u"[Feed] Removed %1 jobs no longer in the server feed"_s.arg(removed);
}

bool NotificationViewModel::newestFirst(const Job& a, const Job& b)
{
    const qint64 ta = wholeSeconds(a.createdAt);
    const qint64 tb = wholeSeconds(b.createdAt);
    if (ta != tb)
        return ta > tb;
    return a.id > b.id;
}

void NotificationViewModel::startPolling()
{
    discardTimer(m_pollTimer);
    m_pollTimer = makeTimer();
    connect(m_pollTimer, &Timer::timeout, this, [this] { refresh(); });
    m_pollTimer->start(refreshInterval, true);
}

// --- Row actions

void NotificationViewModel::markRead(const QVariant& jobId)
{
    const std::optional<qint64> id = idFromView(jobId, lcViewModel(), "[Feed] Read mark"_L1);
    if (!id)
        return;
    Job job;
    job.id = *id;
    markRead(job);
}

void NotificationViewModel::markRead(const Job& job)
{
    if (const std::optional<int> row = m_jobs->rowOf(job.id))
        m_jobs->updateRow(*row, [](Job& held) { held.state = JobState::active; });
    runMarkRead(job.id);
}

QCoro::Task<> NotificationViewModel::runMarkRead(qint64 jobId)
{
    const APIService api = m_services.api();
    try {
        co_await api.markJobRead(jobId);
    } catch (...) {
        // The job stays read here; the service learns it at the next read.
    }
}

void NotificationViewModel::toggleNotInterested(const QVariant& jobId)
{
    const std::optional<qint64> id =
        idFromView(jobId, lcViewModel(), "[Feed] Not-interested toggle"_L1);
    if (!id)
        return;
    Job job;
    job.id = *id;
    toggleNotInterested(job);
}

void NotificationViewModel::toggleNotInterested(const Job& job)
{
    flipNotInterested(job.id);
    runToggleNotInterested(job.id, m_toggleGeneration);
}

QCoro::Task<> NotificationViewModel::runToggleNotInterested(qint64 jobId, quint64 toggleGeneration)
{
    const Guard guard = makeGuard();
    const APIService api = m_services.api();
    bool failed = false;
    try {
        co_await api.markNotInterested(jobId);
    } catch (...) {
        failed = true;
    }
    if (!failed || !guard.ok())
        co_return;
    if (toggleGeneration != m_toggleGeneration) {
        ++m_droppedStaleResults;
        co_return;
    }
    flipNotInterested(jobId);
}

void NotificationViewModel::loadResumes()
{
    qCCritical(lcViewModel).noquote() << u"[Resumes] loadResumes called"_s;
    runLoadResumes();
}

QCoro::Task<> NotificationViewModel::runLoadResumes()
{
    const Guard guard = makeGuard();
    const APIService api = m_services.api();
    std::optional<QList<ResumeItem>> resumes;
    std::exception_ptr failure;
    try {
        resumes = co_await api.fetchResumes();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.ok())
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

QCoro::Task<> NotificationViewModel::loadTovrakState()
{
    const Guard guard = makeGuard();
    // The user's own flip of the switch while the profile is out wins over what the profile
    // said before it.
    const quint64 flipsAtStart = m_tovrakFlips;
    const APIService api = m_services.api();
    // Both requests go out before either is awaited. Both are awaited to their end, also after
    // a failure, because each runs on `api`, which lives in this frame.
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
    if (!guard.ok())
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
    TovrakState* tovrak = m_tovrakState.data();
    // After a sign-out (or a new sign-in) the screen and this model are on their way out; a
    // profile of the old session must not reach the shared, stored flag meanwhile.
    if (!guard.sameSession()) {
        ++m_droppedStaleResults;
        co_return;
    }
    if (tovrak && (flipsAtStart != m_tovrakFlips || tovrak->isToggling()))
        ++m_droppedStaleResults;
    else if (tovrak && tovrak->enabled() != enabled) {
        // Our own assignment is no flip of the switch for another read that is out.
        m_assigningTovrak = true;
        tovrak->setEnabled(enabled);
        m_assigningTovrak = false;
    }

    if (byJobId == m_applicationsByJobId)
        co_return;
    const QHash<qint64, Application> previous = std::exchange(m_applicationsByJobId, byJobId);
    emit applicationsByJobIdChanged();
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (!m_applicationsByJobId.contains(it.key()) ||
            m_applicationsByJobId.value(it.key()) != *it)
            m_jobs->derivedChanged(it.key(), kApplicationRoles);
    }
    for (auto it = m_applicationsByJobId.cbegin(); it != m_applicationsByJobId.cend(); ++it) {
        if (!previous.contains(it.key()))
            m_jobs->derivedChanged(it.key(), kApplicationRoles);
    }
}

// --- Apply

void NotificationViewModel::apply(const QVariant& jobId, const QVariant& resumeId)
{
    const std::optional<qint64> id = idFromView(jobId, lcViewModel(), "[Apply] Apply"_L1);
    if (!id)
        return;
    std::optional<qint64> resume;
    // A resume that came through wrong must not turn into an apply with another resume, or
    // with none.
    if (resumeId.isValid() && !resumeId.isNull()) {
        resume = idFromView(resumeId, lcViewModel(), "[Apply] Apply with a resume"_L1);
        if (!resume)
            return;
    }
    Job job;
    job.id = *id;
    if (const Job* held = m_jobs->find(*id))
        job = *held;
    apply(job, resume);
}

void NotificationViewModel::apply(const Job& job, std::optional<qint64> resumeId)
{
    const quint64 serial = ++m_applySerialCounter;
    m_applySerials.insert(job.id, serial);
    m_appliesGivenUp.remove(job.id);
    // The earlier apply's polling answers would speak for an apply that has been replaced.
    stopApplyPolling(job.id);
    setApplyState(job.id, {u"queuing"_s, std::nullopt});
    if (m_services.track) {
        m_services.track(u"Apply Tapped"_s, {
                                                {u"source"_s, u"feed"_s},
                                                {u"job_id"_s, job.id},
                                                {u"company_name"_s, job.company},
                                                {u"job_title"_s, job.title},
                                            });
    }
    runApply(job.id, resumeId, serial);
}

QCoro::Task<> NotificationViewModel::runApply(qint64 jobId, std::optional<qint64> resumeId,
                                              quint64 applySerial)
{
    const Guard guard = makeGuard();
    const APIService api = m_services.api();
    bool accepted = false;
    bool alreadyApplied = false;
    std::optional<QString> detail;
    try {
        co_await api.applyToJob(jobId, resumeId);
        accepted = true;
    } catch (const APIError& error) {
        if (error.kind() == APIError::Kind::alreadyApplied) {
            alreadyApplied = true;
            detail = error.detail();
        }
    } catch (...) {
    }
    if (!guard.ok())
        co_return;
    if (m_applySerials.value(jobId) != applySerial) {
        ++m_droppedStaleResults;
        co_return;
    }

    if (accepted) {
        setApplyState(jobId, {u"pending"_s, std::nullopt});
        startApplyPolling(jobId);
    } else if (alreadyApplied) {
        setApplyState(jobId, {u"submitted"_s, std::nullopt});
        setApplyNote(jobId, detail);
        markApplied(jobId);
    } else {
        setApplyState(jobId, {u"failed"_s, std::nullopt});
    }
}

void NotificationViewModel::stopApplyPolling(qint64 jobId)
{
    auto it = m_applyPollTimers.find(jobId);
    if (it == m_applyPollTimers.end())
        return;
    discardTimer(*it);
    m_applyPollTimers.erase(it);
}

void NotificationViewModel::startApplyPolling(qint64 jobId)
{
    stopApplyPolling(jobId);
    const QDateTime deadline = m_services.clock->now().addMSecs(applyPollDeadline.count());
    const quint64 serial = m_applySerials.value(jobId);
    Timer* timer = makeTimer();
    connect(timer, &Timer::timeout, this,
            [this, jobId, serial, deadline] { pollTick(jobId, serial, deadline); });
    timer->start(applyPollInterval, true);
    m_applyPollTimers.insert(jobId, timer);
}

void NotificationViewModel::pollTick(qint64 jobId, quint64 applySerial, const QDateTime& deadline)
{
    if (m_services.clock->now() > deadline) {
        stopApplyPolling(jobId);
        giveUpApply(jobId);
        return;
    }
    runPollTick(jobId, applySerial);
}

void NotificationViewModel::giveUpApply(qint64 jobId)
{
    // A last progress text kept past the deadline would say "Processing..." until a restart.
    // The card goes back to what the service says of the job: applied, or the button again.
    qCInfo(lcViewModel).noquote()
        << u"[Apply] Job %1: no final status within %2 minutes; the apply is given up here and "
           u"the feed reloaded for the service's word on it"_s.arg(jobId)
               .arg(applyPollDeadline.count() / 60000);
    // An answer still out for this apply would bring the progress back.
    m_applySerials.remove(jobId);
    if (m_applyStates.remove(jobId) > 0) {
        emit applyStatesChanged();
        m_jobs->derivedChanged(jobId, kApplyRoles);
    }
    m_appliesGivenUp.insert(jobId);
    refresh();
}

QCoro::Task<> NotificationViewModel::runPollTick(qint64 jobId, quint64 applySerial)
{
    const Guard guard = makeGuard();
    const APIService api = m_services.api();
    std::optional<QHash<QString, ApplyStatus>> statuses;
    const QList<qint64> jobIds{jobId};
    try {
        statuses = co_await api.fetchBatchApplyStatus(jobIds);
    } catch (...) {
        // The next tick asks again.
    }
    // An answer for an apply that a newer apply of the same job has replaced is dropped.
    if (!guard.ok() || !statuses)
        co_return;
    if (m_applySerials.value(jobId) != applySerial) {
        ++m_droppedStaleResults;
        co_return;
    }
    const auto entry = statuses->constFind(QString::number(jobId));
    if (entry == statuses->cend())
        co_return;

    setApplyState(jobId, {entry->status, entry->step});
    const bool applied = appliedStatuses().contains(entry->status);
    if (!applied && !outcomeBadge(entry->status))
        co_return;
    stopApplyPolling(jobId);
    if (applied)
        markApplied(jobId);
}

// --- Factory

NotificationViewModelFactory::NotificationViewModelFactory(FeedServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

QObject* NotificationViewModelFactory::create(QObject* owner)
{
    // Parented to the screen: it dies with it, and QML does not take it over.
    return new NotificationViewModel(m_services, owner);
}

} // namespace quorvane
