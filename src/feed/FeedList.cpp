#include "feed/FeedList.h"

#include "api/APIError.h"
#include "api/DedupedById.h"
#include "feed/ChildTimer.h"
#include "feed/FeedLogging.h"
#include "platform/Logging.h"

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFirstPageErrorText = u"Failed to load jobs"_s;

// Whole seconds since 1970, rounded down (also before 1970).
qint64 wholeSeconds(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace

FeedList::FeedList(std::function<APIService()> api, Clock& clock, FeedListHooks hooks,
                   QObject* parent)
    : QObject(parent), m_api(std::move(api)), m_clock(clock), m_hooks(std::move(hooks))
{
    m_jobs = new JobListModel(m_hooks.derived, this);
}

FeedList::~FeedList()
{
    // The timer is a child and goes with this object; stop it first so that it does not fire
    // into a half-destroyed list.
    stopTimer(m_pollTimer);
}

bool FeedList::isShownNotInterested(const Job& job) const
{
    return job.isNotInterested != m_notInterestedIds.contains(job.id);
}

// --- Setters that notify

void FeedList::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void FeedList::setIsLoadingMore(bool loading)
{
    if (loading == m_isLoadingMore)
        return;
    m_isLoadingMore = loading;
    emit isLoadingMoreChanged();
}

void FeedList::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void FeedList::flipNotInterested(qint64 jobId)
{
    if (!m_notInterestedIds.remove(jobId))
        m_notInterestedIds.insert(jobId);
    emit notInterestedIdsChanged();
    m_jobs->derivedChanged(jobId, {JobListModel::ShownNotInterestedRole});
}

void FeedList::markApplied(qint64 jobId)
{
    if (const std::optional<int> row = m_jobs->rowOf(jobId))
        m_jobs->updateRow(*row, [](Job& job) { job.isApplied = true; });
}

void FeedList::takeAppliedFlagAtNextMerge(qint64 jobId)
{
    m_appliesGivenUp.insert(jobId);
}

void FeedList::keepAppliedFlag(qint64 jobId)
{
    m_appliesGivenUp.remove(jobId);
}

// --- First page, paging

void FeedList::loadJobs()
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

QCoro::Task<> FeedList::runLoadJobs(quint64 generation)
{
    const QPointer<FeedList> self(this);
    const APIService api = m_api();
    std::optional<JobFeedPage> page;
    bool sessionExpired = false;
    try {
        page = co_await api.fetchJobFeed(pageSize, std::nullopt);
    } catch (const APIError& error) {
        sessionExpired = error.kind() == APIError::Kind::sessionExpired;
    } catch (...) {
    }
    // A later loadJobs owns the list and the loading flag now.
    if (!self)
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

    m_jobs->replaceAll(dedupedById(page->jobs));
    // The new rows carry the service's own applied flags.
    m_appliesGivenUp.clear();
    qCDebug(lcStartup).noquote() << "feed first page," << m_jobs->count() << "jobs";
    m_hasMore = page->hasMore;
    m_nextCursor = page->nextCursor;
    m_lastFetchTime = m_clock.now();
    m_hooks.firstPageLoaded();
    setIsLoading(false);
}

void FeedList::loadMoreIfNeeded(const Job& job)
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

void FeedList::loadMore()
{
    if (!m_nextCursor || !m_hasMore || m_isLoadingMore)
        return;
    setIsLoadingMore(true);
    runLoadMore(m_listGeneration, *m_nextCursor);
}

QCoro::Task<> FeedList::runLoadMore(quint64 generation, QString cursor)
{
    const QPointer<FeedList> self(this);
    const APIService api = m_api();
    std::optional<JobFeedPage> page;
    try {
        page = co_await api.fetchJobFeed(pageSize, cursor);
    } catch (...) {
    }
    if (!self)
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

    const QList<Job> jobs = dedupedById(page->jobs);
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

void FeedList::refresh()
{
    m_lastFetchTime = m_clock.now();
    // A burst of pushes or taps costs one request in flight and one after it: the one after
    // it starts once the first answer is in, so it sees everything the burst announced.
    if (m_refreshInFlight) {
        m_refreshQueued = true;
        return;
    }
    m_refreshInFlight = true;
    runRefresh();
}

QCoro::Task<> FeedList::runRefresh()
{
    const QPointer<FeedList> self(this);
    bool again = true;
    while (again) {
        const quint64 generation = m_listGeneration;
        const APIService api = m_api();
        std::optional<JobFeedPage> page;
        try {
            page = co_await api.fetchJobFeed(pageSize, std::nullopt);
        } catch (...) {
        }
        if (!self)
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

void FeedList::mergeRefreshPage(const QList<Job>& pageJobs, bool more)
{
    const QList<Job> page = dedupedById(pageJobs);
    pruneJobs(page, more, std::nullopt);

    QList<Job> added;
    for (const Job& job : page) {
        if (!m_jobs->rowOf(job.id))
            added.append(job);
    }
    if (!added.isEmpty())
        m_jobs->mergeSorted(added, &FeedList::newestFirst);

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

void FeedList::pruneJobs(const QList<Job>& page, bool more, std::optional<qint64> newest)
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
        if (job.isApplied || m_hooks.hasApplyState(job.id))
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

bool FeedList::newestFirst(const Job& a, const Job& b)
{
    const qint64 ta = wholeSeconds(a.createdAt);
    const qint64 tb = wholeSeconds(b.createdAt);
    if (ta != tb)
        return ta > tb;
    return a.id > b.id;
}

void FeedList::startPolling()
{
    discardTimer(m_pollTimer);
    m_pollTimer = makeChildTimer(m_clock, this);
    connect(m_pollTimer, &Timer::timeout, this, [this] { refresh(); });
    m_pollTimer->start(refreshInterval, true);
}

void FeedList::stopPolling()
{
    discardTimer(m_pollTimer);
}

// --- Row actions

void FeedList::markRead(qint64 jobId)
{
    if (const std::optional<int> row = m_jobs->rowOf(jobId))
        m_jobs->updateRow(*row, [](Job& held) { held.state = JobState::active; });
    runMarkRead(jobId);
}

QCoro::Task<> FeedList::runMarkRead(qint64 jobId)
{
    const APIService api = m_api();
    try {
        co_await api.markJobRead(jobId);
    } catch (...) {
        // The job stays read here; the service learns it at the next read.
    }
}

void FeedList::toggleNotInterested(qint64 jobId)
{
    flipNotInterested(jobId);
    runToggleNotInterested(jobId, m_toggleGeneration);
}

QCoro::Task<> FeedList::runToggleNotInterested(qint64 jobId, quint64 toggleGeneration)
{
    const QPointer<FeedList> self(this);
    const APIService api = m_api();
    bool failed = false;
    try {
        co_await api.markNotInterested(jobId);
    } catch (...) {
        failed = true;
    }
    if (!failed || !self)
        co_return;
    if (toggleGeneration != m_toggleGeneration) {
        ++m_droppedStaleResults;
        co_return;
    }
    flipNotInterested(jobId);
}

} // namespace quorvane
