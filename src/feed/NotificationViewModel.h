#pragma once

// NotificationViewModel: the job feed behind the popover's first screen. It loads the feed page
// by page, refreshes it while the popover is open and on every pushed event, merges each
// refresh into what is shown, and carries the row actions and applies started from the feed.
//
// QML binds to the properties below and calls the invokables; jobs are passed by id, and every
// id (job, notification, resume, application) goes to QML and back as its decimal text, never
// as a QML number (ViewIds.h). `jobs` is a JobListModel whose roles are:
//
//   jobId (decimal text)    title, company, location, salary, url, logo (string)
//   jobState ("unread" | "active" | "old")
//   isNotInterested (bool, the service's own flag)   isApplySupported, isApplied (bool)
//   createdAt, scrapedAt (date)   notificationId (decimal text, "" when none)
//   skills (list of string)       skillCount (int)
//   shownNotInterested (bool)  the state to show: isNotInterested xor a local toggle
//   applyStatus (string)       the apply's status; "" when no apply was started from the feed
//   applyStep (string)         the service's step; "" when none
//   applyStepLabel (string)    the progress text ("Filling form..."); "" when none
//   applyOutcomeBadge (string) "FAILED" | "EXPIRED" | "SKIPPED"; "" when none
//   applied (bool)             isApplied, or the apply's status is submitted-like
//   applyNote (string)         the service's note when it refused an apply as already done
//   hasApplication (bool)      the service holds an application for this job
//   application (object)       that application (id and jobId as decimal text, status,
//                              jobTitle, companyName, companyLogoUrl, jobUrl, salaryMin, salaryMax,
//                              salaryCurrency, submittedAt, createdAt, isClosed, pipelineStage,
//                              isIneligible; absent optional fields left out); empty when none
//
// Every derived role changes by row (dataChanged) when the state behind it changes.
//
// The model may be destroyed while requests are out (sign-out drops the screen): every
// continuation checks a QPointer to the part that started it and returns quietly.
//
// It is a façade over three parts it owns, each in its own file: FeedList (the list, its pages,
// refreshes, merge and pruning, and the read and not-interested marks), ApplyTracker (applies
// from their request through polling to their outcome) and FeedProfileSync (resumes, the
// auto-apply applications by job and the auto-apply flag). The words of an apply are in
// ApplyVocabulary.h.

#include "api/APIService.h"
#include "api/Application.h"
#include "api/Job.h"
#include "feed/ApplyTracker.h"
#include "feed/FeedList.h"
#include "feed/FeedLogging.h"
#include "feed/FeedProfileSync.h"
#include "feed/JobListModel.h"
#include "platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvane {

class AppEvents;
class TovrakState;

// What the feed model runs on. `api` makes one request client per call (so a test can point
// it at the stand-in service); `track` reports analytics events (AnalyticsService::track in
// the app). `tovrakState` may be null (the auto-apply flag is then left alone).
struct FeedServices {
    std::function<APIService()> api;
    Clock* clock = nullptr;
    AppEvents* events = nullptr;
    TovrakState* tovrakState = nullptr;
    std::function<void(const QString& event, const QVariantMap& properties)> track;
    // The session's generation (AuthService::sessionGeneration): a profile read that ends in
    // another session leaves the stored auto-apply flag alone. Unset: not checked.
    std::function<quint64()> sessionGeneration;
};

class NotificationViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(quorvane::JobListModel* jobs READ jobs CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    // "" when there is no error text.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    // Job ids (decimal text) the user toggled locally.
    Q_PROPERTY(
        QVariantList notInterestedIds READ notInterestedIdList NOTIFY notInterestedIdsChanged)
    // Each: { id (decimal text), title, is_default, resume_source (absent when none),
    // has_parsed_data, created_at }, in the service's order.
    Q_PROPERTY(QVariantList resumes READ resumeList NOTIFY resumesChanged)
    // Keyed by the job id in decimal: { status, step ("" when none) }.
    Q_PROPERTY(QVariantMap applyStates READ applyStateMap NOTIFY applyStatesChanged)
    // Keyed by the job id in decimal: the note text.
    Q_PROPERTY(QVariantMap applyNotes READ applyNoteMap NOTIFY applyNotesChanged)
    // Keyed by the job id in decimal: the application object (as the `application` role).
    Q_PROPERTY(
        QVariantMap applicationsByJobId READ applicationMap NOTIFY applicationsByJobIdChanged)
    Q_PROPERTY(QStringList appliedStatuses READ appliedStatusList CONSTANT)
    // Step key -> progress text.
    Q_PROPERTY(QVariantMap applyStepLabels READ applyStepLabelMap CONSTANT)

public:
    static constexpr int pageSize = FeedList::pageSize;
    static constexpr int loadAheadRows = FeedList::loadAheadRows;
    static constexpr std::chrono::milliseconds popoverRefreshGap{1000};
    static constexpr std::chrono::milliseconds refreshInterval = FeedList::refreshInterval;
    static constexpr std::chrono::milliseconds applyPollInterval = ApplyTracker::pollInterval;
    static constexpr std::chrono::milliseconds applyPollDeadline = ApplyTracker::pollDeadline;

    // Registers for the five events of `services.events` at once.
    explicit NotificationViewModel(FeedServices services, QObject* parent = nullptr);
    ~NotificationViewModel() override;

    // --- Published state
    JobListModel* jobs() { return m_list->jobs(); }
    const QList<Job>& jobList() const { return m_list->jobs()->jobs(); }
    bool isLoading() const { return m_list->isLoading(); }
    bool isLoadingMore() const { return m_list->isLoadingMore(); }
    const std::optional<QString>& error() const { return m_list->error(); }
    QString errorText() const { return error().value_or(QString()); }
    const QSet<qint64>& notInterestedIds() const { return m_list->notInterestedIds(); }
    const QList<ResumeItem>& resumes() const { return m_profile->resumes(); }
    const QHash<qint64, ApplyState>& applyStates() const { return m_applies->states(); }
    const QHash<qint64, QString>& applyNotes() const { return m_applies->notes(); }
    const QHash<qint64, Application>& applicationsByJobId() const
    {
        return m_profile->applicationsByJobId();
    }

    QVariantList notInterestedIdList() const;
    QVariantList resumeList() const;
    QVariantMap applyStateMap() const;
    QVariantMap applyNoteMap() const;
    QVariantMap applicationMap() const;
    static QStringList appliedStatusList();
    static QVariantMap applyStepLabelMap();

    // --- Unpublished state, for tests
    const std::optional<QString>& nextCursor() const { return m_list->nextCursor(); }
    bool hasMore() const { return m_list->hasMore(); }
    const std::optional<QDateTime>& lastFetchTime() const { return m_list->lastFetchTime(); }
    bool popoverShown() const { return m_popoverShown; }
    bool hasPollTimer() const { return m_list->hasPollTimer(); }
    bool hasApplyPollTimer(qint64 jobId) const { return m_applies->hasPollTimer(jobId); }
    int applyPollTimerCount() const { return m_applies->pollTimerCount(); }
    bool isRefreshing() const { return m_list->isRefreshing(); }
    // Results dropped because a newer list, toggle reset, apply or switch flip replaced them.
    int droppedStaleResults() const;

    // --- Vocabulary of the apply
    static const QSet<QString>& appliedStatuses();
    static const QHash<QString, QString>& applyStepLabels();
    static std::optional<QString> outcomeBadge(const QString& status);
    // Whether a job's not-interested state is shown (its flag xor a local toggle).
    bool isShownNotInterested(const Job& job) const;

    // --- Operations the views call
    // `jobId` and `resumeId` are ids as the views carry them (decimal text) or C++ integers;
    // anything else (a QML number above all) is no id: the action is dropped with a warning.
    Q_INVOKABLE void loadJobs();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadMoreIfNeeded(const QVariant& jobId);
    Q_INVOKABLE void markRead(const QVariant& jobId);
    Q_INVOKABLE void toggleNotInterested(const QVariant& jobId);
    // `resumeId`: a resume's id, or null/undefined for none.
    Q_INVOKABLE void apply(const QVariant& jobId, const QVariant& resumeId = {});
    Q_INVOKABLE QString applyStepLabel(const QVariant& jobId) const;
    // "" when the status has no badge.
    Q_INVOKABLE QString applyOutcomeBadge(const QString& status) const;
    Q_INVOKABLE bool isAppliedStatus(const QString& status) const;
    // The job's age ("now", "5m", "3h", "6d", "MMM d") on the model's clock; "" for an unknown id.
    Q_INVOKABLE QString relativeTime(const QVariant& jobId) const;
    // The job as an object with the role names as keys; empty for an unknown id.
    Q_INVOKABLE QVariantMap job(const QVariant& jobId) const;

    // --- The same operations on a Job value (C++ callers and tests)
    void markRead(const Job& job);
    void toggleNotInterested(const Job& job);
    void apply(const Job& job, std::optional<qint64> resumeId);
    void loadMoreIfNeeded(const Job& job);
    void loadMore();
    void loadResumes();
    void onPopoverShown();
    void startPolling();
    void startApplyPolling(qint64 jobId);
    // A refreshed first page into the list (FeedList::mergeRefreshPage).
    void mergeRefreshPage(const QList<Job>& page, bool more);
    QCoro::Task<> loadTovrakState();

signals:
    void isLoadingChanged();
    void isLoadingMoreChanged();
    void errorChanged();
    void notInterestedIdsChanged();
    void resumesChanged();
    void applyStatesChanged();
    void applyNotesChanged();
    void applicationsByJobIdChanged();

private:
    QVariant derivedData(const Job& job, int role) const;

    FeedServices m_services;
    // Children of this model, made in its constructor.
    FeedList* m_list = nullptr;
    ApplyTracker* m_applies = nullptr;
    FeedProfileSync* m_profile = nullptr;
    bool m_popoverShown = false;
};

// Makes the feed screen's model; exposed to QML as `feedModels`.
class NotificationViewModelFactory final : public QObject {
    Q_OBJECT
public:
    explicit NotificationViewModelFactory(FeedServices services, QObject* parent = nullptr);

    // A new model parented to `owner` (the screen), so it dies with it.
    Q_INVOKABLE QObject* create(QObject* owner);

private:
    FeedServices m_services;
};

} // namespace quorvane
