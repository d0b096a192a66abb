#pragma once

// FeedList: the job feed's list and how it is kept: the first page, the next pages as the user
// scrolls, the refreshes (every 5 minutes while the popover is open, and when asked) merged into
// what is shown, the pruning of jobs the service no longer lists, and the two row actions that
// change a job here at once (read, not interested). NotificationViewModel owns one; the rows'
// derived roles come from the view model through `derived`.

#include "api/APIService.h"
#include "api/Job.h"
#include "feed/JobListModel.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvane {

// What the list asks of the view model that owns it.
struct FeedListHooks {
    // Rows whose role values come from elsewhere (the apply state, the application).
    JobListModel::DerivedData derived;
    // A job with an apply under way is kept, whatever a page says.
    std::function<bool(qint64 jobId)> hasApplyState;
    // A first page has been taken; called before the loading flag goes down.
    std::function<void()> firstPageLoaded;
};

class FeedList final : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    static constexpr int loadAheadRows = 5;
    static constexpr std::chrono::milliseconds refreshInterval{300000};

    FeedList(std::function<APIService()> api, Clock& clock, FeedListHooks hooks,
             QObject* parent = nullptr);
    ~FeedList() override;

    JobListModel* jobs() { return m_jobs; }
    const JobListModel* jobs() const { return m_jobs; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    const std::optional<QString>& error() const { return m_error; }
    const QSet<qint64>& notInterestedIds() const { return m_notInterestedIds; }
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QDateTime>& lastFetchTime() const { return m_lastFetchTime; }
    bool hasPollTimer() const { return m_pollTimer != nullptr; }
    bool isRefreshing() const { return m_refreshInFlight; }
    // Pages and toggle reverts dropped because a newer list or toggle reset replaced them.
    int droppedStaleResults() const { return m_droppedStaleResults; }

    // Whether a job's not-interested state is shown (its flag xor a local toggle).
    bool isShownNotInterested(const Job& job) const;

    void loadJobs();
    void refresh();
    void loadMoreIfNeeded(const Job& job);
    void loadMore();
    // A refresh every refreshInterval, replacing any earlier timer; stopPolling() ends it.
    void startPolling();
    void stopPolling();
    void markRead(qint64 jobId);
    void toggleNotInterested(qint64 jobId);
    void markApplied(qint64 jobId);
    // An apply of the job was given up at its deadline: the next merged refresh takes the
    // service's applied flag for it. keepAppliedFlag() undoes that when a new apply starts.
    void takeAppliedFlagAtNextMerge(qint64 jobId);
    void keepAppliedFlag(qint64 jobId);

    // Removes the held jobs that `page` shows to be gone: those it does not list although they
    // fall within its span (no older than its last job when more pages follow, and older than
    // `newest` when given). Jobs toggled or marked not interested, applied to, or with an apply
    // under way are kept.
    void pruneJobs(const QList<Job>& page, bool more, std::optional<qint64> newest);
    // A refreshed first page into the list: prune, add what is new (sorted), take the
    // service's read and not-interested state of the known jobs.
    void mergeRefreshPage(const QList<Job>& page, bool more);

    static bool newestFirst(const Job& a, const Job& b);

signals:
    void isLoadingChanged();
    void isLoadingMoreChanged();
    void errorChanged();
    void notInterestedIdsChanged();

private:
    QCoro::Task<> runLoadJobs(quint64 generation);
    QCoro::Task<> runRefresh();
    QCoro::Task<> runLoadMore(quint64 generation, QString cursor);
    QCoro::Task<> runMarkRead(qint64 jobId);
    QCoro::Task<> runToggleNotInterested(qint64 jobId, quint64 toggleGeneration);

    void setIsLoading(bool loading);
    void setIsLoadingMore(bool loading);
    void setError(std::optional<QString> error);
    void flipNotInterested(qint64 jobId);

    std::function<APIService()> m_api;
    Clock& m_clock;
    FeedListHooks m_hooks;
    JobListModel* m_jobs = nullptr;
    bool m_isLoading = true;
    bool m_isLoadingMore = false;
    std::optional<QString> m_error;
    QSet<qint64> m_notInterestedIds;
    // Jobs whose apply reached its deadline: the next merged refresh takes their applied flag.
    QSet<qint64> m_appliesGivenUp;
    std::optional<QString> m_nextCursor;
    bool m_hasMore = false;
    QPointer<Timer> m_pollTimer;
    std::optional<QDateTime> m_lastFetchTime;

    // Stale-result tokens: a first page, a next page or a toggle revert that began before a
    // newer list or toggle reset is dropped.
    quint64 m_listGeneration = 0;   // each loadJobs
    quint64 m_toggleGeneration = 0; // each reset of the local toggles
    int m_droppedStaleResults = 0;

    // One refresh in flight plus at most one queued behind it.
    bool m_refreshInFlight = false;
    bool m_refreshQueued = false;
};

} // namespace quorvane
