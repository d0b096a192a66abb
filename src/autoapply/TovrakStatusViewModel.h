#pragma once

// The model behind the auto-apply status tab: every application the service's autonomous mode
// submitted for the signed-in user, with the service's counts per stage. One per signed-in
// screen (TovrakStatusViewModelFactory::create), alive as long as that screen.
//
//   auto* model = new TovrakStatusViewModel(dependencies, screen);  // shows the cache at once
//   model->startPolling();   // the tab appeared: refresh unless the last load is <= 30 s old,
//                            // then every 30 s, and from now on at every popover opening
//   model->stopPolling();    // the tab went away: the timer stops, the popover hook stays
//
// The timer runs only while the tab is on screen and the popover open: closing the popover
// stops it, and opening it again on the tab starts it (with a refresh) once more. Each tick,
// each opening and each appearance of the tab also redates the rows' ages.
//
// A load asks for the profile, the first 50 applications and the statistics at once, then for
// pages of 500 one after the other, until the service's total is reached, a page comes back
// short or brings nothing new, or `maxApplications` are held. Each refresh cancels the load
// before it (silently). The last complete list is kept in the preferences for the next launch,
// only for the user it was loaded for. Everything a load publishes belongs to the session it
// began in: after a sign-out or a new sign-in it publishes and stores nothing.

#include "api/Application.h"
#include "autoapply/ApplicationListModel.h"
#include "autoapply/PipelineBucket.h"
#include "autoapply/TovrakListState.h"
#include "platform/BuildConfig.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <QCoroTask>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvane {

class AppEvents;
class AuthService;
class Clock;
class Preferences;
class Timer;
class TovrakState;
class UrlOpener;

// What the model works with; every pointer is set and outlives the model.
struct TovrakStatusDependencies {
    BuildConfig config;
    QNetworkAccessManager* network = nullptr;
    AuthService* auth = nullptr;
    Clock* clock = nullptr;
    AppEvents* events = nullptr;
    Preferences* preferences = nullptr;
    TovrakState* tovrak = nullptr;
    UrlOpener* opener = nullptr;
    // A load asks for no more than this many applications, whatever total the service reports.
    int maxApplications = 50000;
};

class TovrakStatusViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int totalSubmitted READ totalSubmittedInt NOTIFY totalSubmittedChanged)
    Q_PROPERTY(QObject* applications READ applicationsModel CONSTANT)
    Q_PROPERTY(
        bool hasServerBucketCounts READ hasServerBucketCounts NOTIFY serverBucketCountsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool fullyLoaded READ fullyLoaded NOTIFY fullyLoadedChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // --- The header strip's derived values
    // The stages with a count above 0, in order: {bucket, title, color, count, countText}.
    Q_PROPERTY(QVariantList pipelineBuckets READ pipelineBuckets NOTIFY headerChanged)
    Q_PROPERTY(QString displayTotalText READ displayTotalText NOTIFY headerChanged)
    // The total and the stage pills show (counts final, a total and some stage above 0).
    Q_PROPERTY(bool showsPipeline READ showsPipeline NOTIFY headerChanged)

public:
    static constexpr const char* cacheKey = "quorvane.tovrak.applications.cache.v1";
    static constexpr int firstPageSize = 50;
    static constexpr int pageSize = 500;
    static constexpr int pollIntervalMs = 30000;

    explicit TovrakStatusViewModel(TovrakStatusDependencies dependencies,
                                   QObject* parent = nullptr);
    ~TovrakStatusViewModel() override;

    // --- Published state
    qint64 totalSubmitted() const { return m_totalSubmitted; }
    int totalSubmittedInt() const { return int(std::clamp<qint64>(m_totalSubmitted, 0, INT_MAX)); }
    const QList<Application>& applications() const { return m_list.applications(); }
    ApplicationListModel* applicationsModel() { return &m_list; }
    const std::optional<BucketCounts>& serverBucketCounts() const { return m_serverBucketCounts; }
    bool hasServerBucketCounts() const { return m_serverBucketCounts.has_value(); }
    bool isLoading() const { return m_isLoading; }
    bool fullyLoaded() const { return m_fullyLoaded; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }

    // --- Unpublished state
    std::optional<QDateTime> lastRefreshAt() const { return m_lastRefreshAt; }
    bool isPolling() const;
    bool observesPopover() const { return m_observesPopover; }

    // --- Header strip
    QVariantList pipelineBuckets() const;
    QString displayTotalText() const;
    bool showsPipeline() const;
    // The share bar's segment width for `count` on a bar `barWidth` wide; the segments of the
    // visible stages always fit in the bar together.
    Q_INVOKABLE double segmentWidth(double barWidth, double count) const;

    // --- Operations
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void stopPolling();
    // Starts a new load, cancelling the one running.
    void refresh();
    // The tab's list state (filter and shown rows), owned by `owner` (the tab view).
    Q_INVOKABLE QObject* createListState(QObject* owner);

    // Writes the list to the cache if `email` is still the signed-in user's (both absent is a
    // match) in session `generation`.
    void saveCache(const QString& email, quint64 generation);

signals:
    void totalSubmittedChanged();
    void serverBucketCountsChanged();
    void isLoadingChanged();
    void fullyLoadedChanged();
    void errorChanged();
    void headerChanged();
    // A load ended, however (tests wait for it).
    void loadFinished();

private:
    struct Load;
    void observePopover();
    void startPollTimer();
    // A tick of the polling: ages redated, then a refresh.
    void poll();
    static QCoro::Task<> runLoad(QPointer<TovrakStatusViewModel> self, std::shared_ptr<Load> load);
    void fail(std::exception_ptr failure, const Load& load);
    void readCache();

    void setTotalSubmitted(qint64 total);
    void setServerBucketCounts(BucketCounts counts);
    void setIsLoading(bool loading);
    void setFullyLoaded(bool loaded);
    void setError(std::optional<QString> error);
    void setApplications(const QList<Application>& applications);
    void appendApplications(const QList<Application>& applications);

    TovrakStatusDependencies m_deps;
    ApplicationListModel m_list;
    qint64 m_totalSubmitted = 0;
    std::optional<BucketCounts> m_serverBucketCounts;
    bool m_isLoading = true;
    bool m_fullyLoaded = false;
    std::optional<QString> m_error;
    std::shared_ptr<Load> m_tailLoad;
    std::optional<QDateTime> m_lastRefreshAt;
    std::unique_ptr<Timer> m_pollTimer;
    bool m_observesPopover = false;
    // Between startPolling and stopPolling.
    bool m_tabShown = false;
};

// Exposed to the popover's views as `tovrakModels`: makes the signed-in screen's model.
class TovrakStatusViewModelFactory : public QObject {
    Q_OBJECT
public:
    explicit TovrakStatusViewModelFactory(TovrakStatusDependencies dependencies,
                                          QObject* parent = nullptr);
    // A new model parented to `owner`.
    Q_INVOKABLE QObject* create(QObject* owner);

private:
    TovrakStatusDependencies m_deps;
};

} // namespace quorvane
