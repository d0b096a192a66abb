/*
 * Puts one QML-facing object in front of three child parts that hold the feed's list, the applies
 * and the profile data. Calls from QML arrive with ids as QVariant, are turned into integers by
 * idFromView() and are handed on to the part concerned; an id that does not convert ends the call
 * there. Changes come back as signals of the parts, which are passed on as property signals and,
 * for data shown in a row, also as dataChanged on that job's row. App events drive the loading:
 * showing the popover fetches and starts polling, closing it stops the list's polling, and pushed
 * events refresh.
 */
#include "feed/NotificationViewModel.h"

#include "feed/ApplyVocabulary.h"
#include "feed/ViewIds.h"
#include "platform/AppEvents.h"

// The row actions and the paging check pass this category to idFromView() with a label for the
// action; the plain lookups, such as relativeTime(), call it without either.
Q_LOGGING_CATEGORY(lcViewModel, "quorvane.ViewModel")

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// The roles derivedData() works out from the apply state, announced together whenever that state
// changes. A new role that reads the state has to be added here, or its delegates keep the old
// value. ApplyNoteRole is left out because noteChanged announces it separately.
const QList<int> kApplyRoles = {
    JobListModel::ApplyStatusRole,    JobListModel::ApplyStepRole,
    JobListModel::ApplyStepLabelRole, JobListModel::ApplyOutcomeBadgeRole,
    JobListModel::AppliedRole,
};
// Both roles are read from applicationsByJobId(), so they change together when a job's application
// does.
const QList<int> kApplicationRoles = {JobListModel::HasApplicationRole,
                                      JobListModel::ApplicationRole};

// Used for the `application` role and for applicationMap(), so a row and the map show an
// application in the same form.
QVariantMap applicationObject(const Application& application)
{
    QVariantMap object{
        {u"id"_s, viewIdText(application.id)},       {u"jobId"_s, viewIdText(application.jobId)},
        {u"status"_s, application.status},           {u"jobTitle"_s, application.jobTitle},
        {u"companyName"_s, application.companyName}, {u"createdAt"_s, application.createdAt},
    };
    // Takes any optional and inserts its value only when there is one. A key that was left out
    // reads as undefined in QML, so a missing salaryMin can be told from a salaryMin of 0.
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

// Only resume_source is optional here; without a value its key is left out rather than set to an
// empty string.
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
    : QObject(parent), m_services(std::move(services))
{
    // These three are used without a further check in this class. The other services may be unset:
    // `track`, for one, is tested before it is called.
    Q_ASSERT(m_services.clock && m_services.events && m_services.api);
    Clock& clock = *m_services.clock;
    // The callbacks read m_applies and m_profile, which are still null while the list is being
    // built. They must therefore not run before this constructor has set all three parts.
    m_list = new FeedList(m_services.api, clock,
                          {
                              [this](const Job& job, int role) { return derivedData(job, role); },
                              [this](qint64 jobId) { return applyStates().contains(jobId); },
                              [this] {
                                  // Resumes are fetched only while none are held, whereas the
                                  // auto-apply state is fetched every time the list makes this
                                  // call.
                                  if (resumes().isEmpty())
                                      loadResumes();
                                  // The returned task is dropped on purpose: a QCoro coroutine
                                  // starts when it is called and runs on without its Task object.
                                  loadTovrakState();
                              },
                          },
                          this);
    m_applies = new ApplyTracker(m_services.api, clock,
                                 {
                                     [this](qint64 jobId) { m_list->markApplied(jobId); },
                                     [this](qint64 jobId) {
                                         // The mark is set before the refresh starts, so that it
                                         // is already in place when that refresh's page is merged.
                                         m_list->takeAppliedFlagAtNextMerge(jobId);
                                         refresh();
                                     },
                                 },
                                 this);
    // The callback reports a single job's application to its row; the whole map is announced
    // separately through applicationsByJobIdChanged.
    m_profile = new FeedProfileSync(
        {m_services.api, m_services.tovrakState, m_services.sessionGeneration,
         [this](qint64 jobId) { jobs()->derivedChanged(jobId, kApplicationRoles); }},
        this);

    connect(m_list, &FeedList::isLoadingChanged, this, &NotificationViewModel::isLoadingChanged);
    connect(m_list, &FeedList::isLoadingMoreChanged, this,
            &NotificationViewModel::isLoadingMoreChanged);
    connect(m_list, &FeedList::errorChanged, this, &NotificationViewModel::errorChanged);
    connect(m_list, &FeedList::notInterestedIdsChanged, this,
            &NotificationViewModel::notInterestedIdsChanged);
    // Announces the change twice: once for bindings on the whole applyStates map, once for the
    // delegate of this job. derivedChanged() does nothing when the job is not in the list, so an
    // apply for a job that has left it is harmless here.
    connect(m_applies, &ApplyTracker::stateChanged, this, [this](qint64 jobId) {
        emit applyStatesChanged();
        jobs()->derivedChanged(jobId, kApplyRoles);
    });
    connect(m_applies, &ApplyTracker::noteChanged, this, [this](qint64 jobId) {
        emit applyNotesChanged();
        jobs()->derivedChanged(jobId, {JobListModel::ApplyNoteRole});
    });
    connect(m_profile, &FeedProfileSync::resumesChanged, this,
            &NotificationViewModel::resumesChanged);
    connect(m_profile, &FeedProfileSync::applicationsByJobIdChanged, this,
            &NotificationViewModel::applicationsByJobIdChanged);

    // Connected with this model as context: an event after teardown reaches nothing.
    AppEvents* events = m_services.events;
    // onPopoverShown() runs before polling starts, so the choice between a load, a refresh and
    // neither is made from the state the last session of the popover left behind.
    connect(events, &AppEvents::popoverDidShow, this, [this] {
        m_popoverShown = true;
        onPopoverShown();
        startPolling();
    });
    // Only the list's polling stops. Applies are not touched here, so one under way can still
    // reach its outcome with the popover closed.
    connect(events, &AppEvents::popoverDidClose, this, [this] {
        m_popoverShown = false;
        m_list->stopPolling();
    });
    connect(events, &AppEvents::notificationTapped, this, [this] { refresh(); });
    connect(events, &AppEvents::wsNotificationReceived, this, [this] { refresh(); });
    // With the popover closed a reconnect fetches nothing; the next opening decides through
    // onPopoverShown() whether the list is too old.
    connect(events, &AppEvents::wsReconnected, this, [this] {
        if (m_popoverShown)
            refresh();
    });
}

NotificationViewModel::~NotificationViewModel() = default;

// Sums the counters of the three parts, since each drops its own outdated results.
int NotificationViewModel::droppedStaleResults() const
{
    return m_list->droppedStaleResults() + m_applies->droppedStaleResults() +
           m_profile->droppedStaleResults();
}

// --- Published state as QML reads it

QVariantList NotificationViewModel::notInterestedIdList() const
{
    // The ids come from a QSet, so their order in the list is arbitrary and may differ between
    // reads.
    QVariantList ids;
    ids.reserve(notInterestedIds().size());
    for (qint64 id : notInterestedIds())
        ids.append(viewIdText(id));
    return ids;
}

QVariantList NotificationViewModel::resumeList() const
{
    QVariantList list;
    list.reserve(resumes().size());
    for (const ResumeItem& resume : resumes())
        list.append(resumeObject(resume));
    return list;
}

// Builds a new map at every read, so QML gets a copy. A state for job 42 with no step becomes "42"
// -> { status, step: "" }; the step key is present even when empty.
QVariantMap NotificationViewModel::applyStateMap() const
{
    QVariantMap map;
    for (auto it = applyStates().cbegin(); it != applyStates().cend(); ++it) {
        map.insert(
            QString::number(it.key()),
            QVariantMap{{u"status"_s, it->status}, {u"step"_s, it->step.value_or(QString())}});
    }
    return map;
}

QVariantMap NotificationViewModel::applyNoteMap() const
{
    QVariantMap map;
    for (auto it = applyNotes().cbegin(); it != applyNotes().cend(); ++it)
        map.insert(QString::number(it.key()), *it);
    return map;
}

QVariantMap NotificationViewModel::applicationMap() const
{
    QVariantMap map;
    for (auto it = applicationsByJobId().cbegin(); it != applicationsByJobId().cend(); ++it)
        map.insert(QString::number(it.key()), applicationObject(*it));
    return map;
}

QStringList NotificationViewModel::appliedStatusList()
{
    return applyvocabulary::submittedStatusList();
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
    return applyvocabulary::submittedStatuses();
}

const QHash<QString, QString>& NotificationViewModel::applyStepLabels()
{
    return applyvocabulary::stepLabels();
}

std::optional<QString> NotificationViewModel::outcomeBadge(const QString& status)
{
    return applyvocabulary::outcomeBadge(status);
}

bool NotificationViewModel::isShownNotInterested(const Job& job) const
{
    return m_list->isShownNotInterested(job);
}

// An id that does not convert gives "", the same as no progress text.
QString NotificationViewModel::applyStepLabel(const QVariant& jobId) const
{
    const std::optional<qint64> id = idFromView(jobId);
    return id ? m_applies->stepLabelOf(*id) : QString();
}

QString NotificationViewModel::applyOutcomeBadge(const QString& status) const
{
    return outcomeBadge(status).value_or(QString());
}

bool NotificationViewModel::isAppliedStatus(const QString& status) const
{
    return applyvocabulary::isSubmitted(status);
}

// Both a bad id and a job that is not held end as a null `job`, and so as "".
QString NotificationViewModel::relativeTime(const QVariant& jobId) const
{
    const std::optional<qint64> id = idFromView(jobId);
    const Job* job = id ? m_list->jobs()->find(*id) : nullptr;
    return job ? job->relativeTime(m_services.clock->now()) : QString();
}

// Collects the row through roleNames() and data(), so derived roles such as applyStatus are
// included and a new role shows up without a change here. The result is a snapshot: later changes
// of the row do not reach it.
QVariantMap NotificationViewModel::job(const QVariant& jobId) const
{
    const JobListModel* list = m_list->jobs();
    const std::optional<qint64> id = idFromView(jobId);
    const std::optional<int> row = id ? list->rowOf(*id) : std::nullopt;
    if (!row)
        return {};
    QVariantMap object;
    const QModelIndex at = list->index(*row);
    const QHash<int, QByteArray> names = list->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        object.insert(QString::fromLatin1(*it), list->data(at, it.key()));
    return object;
}

// Called by JobListModel::data() for roles from ShownNotInterestedRole to ApplicationRole. A
// derived role added to that range needs a case here, otherwise it reads as an invalid QVariant.
QVariant NotificationViewModel::derivedData(const Job& job, int role) const
{
    const auto state = applyStates().constFind(job.id);
    // `state` may be the end iterator, so the cases below dereference it only when this is true.
    const bool hasState = state != applyStates().cend();
    switch (role) {
    case JobListModel::ShownNotInterestedRole:
        return isShownNotInterested(job);
    case JobListModel::ApplyStatusRole:
        return hasState ? state->status : QString();
    case JobListModel::ApplyStepRole:
        return hasState ? state->step.value_or(QString()) : QString();
    case JobListModel::ApplyStepLabelRole:
        return m_applies->stepLabelOf(job.id);
    case JobListModel::ApplyOutcomeBadgeRole:
        return hasState ? applyOutcomeBadge(state->status) : QString();
    case JobListModel::AppliedRole:
        // True from either source: a job whose own flag is still false already counts as applied
        // once its apply has a submitted status.
        return job.isApplied || (hasState && applyvocabulary::isSubmitted(state->status));
    case JobListModel::ApplyNoteRole:
        // value() gives an empty string for a job without a note, so the role is "" rather than
        // undefined.
        return applyNotes().value(job.id);
    case JobListModel::HasApplicationRole:
        return applicationsByJobId().contains(job.id);
    case JobListModel::ApplicationRole: {
        const auto it = applicationsByJobId().constFind(job.id);
        return it == applicationsByJobId().cend() ? QVariantMap() : applicationObject(*it);
    }
    default:
        return {};
    }
}

// --- Creation rule, list, paging

void NotificationViewModel::onPopoverShown()
{
    // An empty list or a missing fetch time means a full load. That test also guards the next
    // branch, which dereferences lastFetchTime(). The gap is compared strictly: with
    // popoverRefreshGap at 1000 ms, reopening after exactly 1000 ms fetches nothing and after 1001
    // ms refreshes.
    if (jobs()->count() == 0 || !lastFetchTime())
        loadJobs();
    else if (lastFetchTime()->msecsTo(m_services.clock->now()) > popoverRefreshGap.count())
        refresh();
    if (resumes().isEmpty())
        loadResumes();
}

void NotificationViewModel::loadJobs()
{
    m_list->loadJobs();
}

void NotificationViewModel::refresh()
{
    m_list->refresh();
}

void NotificationViewModel::loadMoreIfNeeded(const QVariant& jobId)
{
    const std::optional<qint64> id = idFromView(jobId, lcViewModel(), "[Feed] Paging check"_L1);
    if (!id)
        return;
    // A delegate may ask about a job that has since been removed; then nothing is loaded.
    if (const Job* job = jobs()->find(*id))
        loadMoreIfNeeded(*job);
}

void NotificationViewModel::loadMoreIfNeeded(const Job& job)
{
    m_list->loadMoreIfNeeded(job);
}

void NotificationViewModel::loadMore()
{
    m_list->loadMore();
}

void NotificationViewModel::startPolling()
{
    m_list->startPolling();
}

void NotificationViewModel::mergeRefreshPage(const QList<Job>& page, bool more)
{
    m_list->mergeRefreshPage(page, more);
}

// --- Row actions

void NotificationViewModel::markRead(const QVariant& jobId)
{
    const std::optional<qint64> id = idFromView(jobId, lcViewModel(), "[Feed] Read mark"_L1);
    if (!id)
        return;
    // A Job carrying only its id is enough, because the overload passes on nothing else. The job
    // need not be in the list.
    Job job;
    job.id = *id;
    markRead(job);
}

void NotificationViewModel::markRead(const Job& job)
{
    m_list->markRead(job.id);
}

void NotificationViewModel::toggleNotInterested(const QVariant& jobId)
{
    const std::optional<qint64> id =
        idFromView(jobId, lcViewModel(), "[Feed] Not-interested toggle"_L1);
    if (!id)
        return;
    // As in markRead(), only the id is used, so the other fields can stay at their defaults.
    Job job;
    job.id = *id;
    toggleNotInterested(job);
}

void NotificationViewModel::toggleNotInterested(const Job& job)
{
    m_list->toggleNotInterested(job.id);
}

// --- Resumes and the auto-apply state

void NotificationViewModel::loadResumes()
{
    m_profile->loadResumes();
}

QCoro::Task<> NotificationViewModel::loadTovrakState()
{
    return m_profile->loadTovrakState();
}

// --- Apply

void NotificationViewModel::apply(const QVariant& jobId, const QVariant& resumeId)
{
    const std::optional<qint64> id = idFromView(jobId, lcViewModel(), "[Apply] Apply"_L1);
    if (!id)
        return;
    // Stays empty when the caller names no resume, which is a valid apply. An id that was given
    // but does not convert stops the apply instead.
    std::optional<qint64> resume;
    // A resume that came through wrong must not turn into an apply with another resume, or
    // with none.
    if (resumeId.isValid() && !resumeId.isNull()) {
        resume = idFromView(resumeId, lcViewModel(), "[Apply] Apply with a resume"_L1);
        if (!resume)
            return;
    }
    // The held job is copied for its company and title. If the list no longer has it, the apply
    // still goes out by id, and only the tracked event lacks those two texts.
    Job job;
    job.id = *id;
    if (const Job* held = jobs()->find(*id))
        job = *held;
    apply(job, resume);
}

void NotificationViewModel::apply(const Job& job, std::optional<qint64> resumeId)
{
    // The order matters: the list is told first, then begin() yields the serial that send() needs
    // to tie the request to this very apply.
    m_list->keepAppliedFlag(job.id);
    const quint64 serial = m_applies->begin(job.id);
    // Calling an empty std::function throws, so tracking is skipped when it is not set; the apply
    // itself goes on either way.
    if (m_services.track) {
        m_services.track(u"Apply Tapped"_s, {
                                                {u"source"_s, u"feed"_s},
                                                {u"job_id"_s, job.id},
                                                {u"company_name"_s, job.company},
                                                {u"job_title"_s, job.title},
                                            });
    }
    m_applies->send(job.id, resumeId, serial);
}

void NotificationViewModel::startApplyPolling(qint64 jobId)
{
    m_applies->startPolling(jobId);
}

// --- Factory

NotificationViewModelFactory::NotificationViewModelFactory(FeedServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

// Each call makes a separate model with its own list, applies and profile data, from a copy of the
// same services. The owner should not be null: a parentless object returned to QML would belong to
// the QML engine.
QObject* NotificationViewModelFactory::create(QObject* owner)
{
    // Parented to the screen: it dies with it, and QML does not take it over.
    return new NotificationViewModel(m_services, owner);
}

} // namespace quorvane
