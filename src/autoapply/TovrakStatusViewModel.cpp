#include "autoapply/TovrakStatusViewModel.h"

#include "api/APIService.h"
#include "api/DedupedById.h"
#include "autoapply/TovrakPresentation.h"
#include "autoapply/TovrakState.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "session/AuthService.h"
#include "session/UrlLoadingError.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QSet>
#include <QVariantMap>

#include <climits>

Q_LOGGING_CATEGORY(lcTovrakStatusView, "quorvane.TovrakStatusView")

namespace quorvane {

namespace {

// Raised by the load's own checks: the load was replaced, its model is gone or its session
// ended. Never reported.
struct LoadAbandoned {};

} // namespace

struct TovrakStatusViewModel::Load {
    bool cancelled = false;
    QString email; // null: nobody's address was known when the load began
    quint64 generation = 0;
};

TovrakStatusViewModel::TovrakStatusViewModel(TovrakStatusDependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_list(*m_deps.clock)
{
    connect(&m_list, &ApplicationListModel::countChanged, this,
            &TovrakStatusViewModel::headerChanged);
    readCache();
}

TovrakStatusViewModel::~TovrakStatusViewModel()
{
    // A load still running finds the model gone at its next step and ends there.
    if (m_tailLoad)
        m_tailLoad->cancelled = true;
}

void TovrakStatusViewModel::readCache()
{
    const QByteArray blob = m_deps.preferences->dataValue(QString::fromLatin1(cacheKey));
    if (blob.isEmpty())
        return;
    QList<Application> cached;
    try {
        cached = decodeApplications(blob);
    } catch (...) {
        // An unreadable cache is as good as none; it stays until the next complete load.
        return;
    }
    setApplications(cached);
    setTotalSubmitted(cached.size());
    setFullyLoaded(true);
    setIsLoading(false);
}

bool TovrakStatusViewModel::isPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

void TovrakStatusViewModel::startPolling()
{
    m_tabShown = true;
    observePopover();
    m_list.refreshClockRoles();
    // Behind a closed popover nobody sees the tab: its next opening starts the polling.
    if (!m_deps.events->isPopoverShown())
        return;
    if (!m_lastRefreshAt || m_lastRefreshAt->msecsTo(m_deps.clock->now()) > pollIntervalMs)
        refresh();
    startPollTimer();
}

void TovrakStatusViewModel::stopPolling()
{
    m_tabShown = false;
    m_pollTimer.reset();
}

void TovrakStatusViewModel::observePopover()
{
    if (m_observesPopover)
        return;
    m_observesPopover = true;
    connect(m_deps.events, &AppEvents::popoverDidShow, this, [this] {
        poll();
        if (m_tabShown)
            startPollTimer();
    });
    connect(m_deps.events, &AppEvents::popoverDidClose, this, [this] { m_pollTimer.reset(); });
}

void TovrakStatusViewModel::startPollTimer()
{
    m_pollTimer = m_deps.clock->createTimer();
    connect(m_pollTimer.get(), &Timer::timeout, this, [this] { poll(); });
    m_pollTimer->start(std::chrono::milliseconds(pollIntervalMs), /*repeating=*/true);
}

void TovrakStatusViewModel::poll()
{
    // The rows' ages follow the clock, not the data: a refresh that changes nothing would
    // leave them as they were when drawn.
    m_list.refreshClockRoles();
    refresh();
}

void TovrakStatusViewModel::refresh()
{
    if (m_tailLoad) {
        m_tailLoad->cancelled = true;
        m_tailLoad.reset();
    }
    if (applications().isEmpty() && !m_lastRefreshAt) {
        setFullyLoaded(false);
        setIsLoading(true);
    }
    auto load = std::make_shared<Load>();
    load->email = m_deps.auth->isAuthenticated() ? m_deps.auth->userEmail() : QString();
    load->generation = m_deps.auth->sessionGeneration();
    m_tailLoad = load;
    runLoad(QPointer<TovrakStatusViewModel>(this), std::move(load));
}

QCoro::Task<> TovrakStatusViewModel::runLoad(QPointer<TovrakStatusViewModel> self,
                                             std::shared_ptr<Load> load)
{
    if (!self)
        co_return;
    const QPointer<AuthService> auth = self->m_deps.auth;
    const QPointer<TovrakState> tovrak = self->m_deps.tovrak;
    // Each request copies the build settings and guarded pointers to the network and the
    // session into its own coroutine, so a request that is left unawaited when the load ends
    // early (a failure, or a check below) runs to its end without touching this frame.
    const APIService api(self->m_deps.config, *self->m_deps.network, *self->m_deps.auth);
    const quint64 switchEpoch = tovrak ? tovrak->switchEpoch() : 0;

    // Throws LoadAbandoned unless the load may still publish.
    const auto check = [&self, &load, &auth] {
        if (!self || load->cancelled || !auth || auth->sessionGeneration() != load->generation)
            throw LoadAbandoned{};
    };

    QCoro::Task<QJsonObject> userRequest = api.fetchCurrentUser();
    QCoro::Task<ApplicationListPage> firstRequest = api.fetchApplications(firstPageSize, 0);
    QCoro::Task<ApplicationsStats> statsRequest = api.fetchApplicationsStats();

    try {
        const QJsonObject user = co_await userRequest;
        const ApplicationListPage first = co_await firstRequest;
        check();

        const QJsonValue flag = user.value(QStringLiteral("auto_apply_enabled"));
        if (tovrak)
            tovrak->assignFromProfile(flag.isBool() && flag.toBool(), switchEpoch);
        self->setError(std::nullopt);

        std::optional<ApplicationsStats> stats;
        try {
            stats = co_await statsRequest;
        } catch (...) {
            // The list is counted without them; earlier counts stay.
        }
        check();
        if (stats) {
            self->setTotalSubmitted(stats->total);
            self->setServerBucketCounts(bucketCountsFromStats(stats->buckets));
            self->setFullyLoaded(true);
        }

        const qint64 total = first.total;
        self->setApplications(dedupedById(first.applications));
        // A `total` above what the service serves must not keep the load asking: a short page,
        // or one that brings nothing not held already, is the end of the list.
        const bool morePages =
            first.applications.size() < total && first.applications.size() >= firstPageSize;
        if (morePages) {
            self->setIsLoading(false);
            QSet<qint64> heldIds;
            for (const Application& application : self->applications())
                heldIds.insert(application.id);
            const qint64 most = self->m_deps.maxApplications;
            qint64 offset = first.applications.size();
            while (offset < total && offset <= INT_MAX) {
                if (offset >= most) {
                    qCWarning(lcTovrakStatusView).noquote()
                        << QStringLiteral("[Tovrak] stopped loading at %1 applications of the %2 "
                                          "reported")
                               .arg(self->applications().size())
                               .arg(total);
                    break;
                }
                check();
                const int limit = int(std::min<qint64>(pageSize, most - offset));
                const ApplicationListPage page = co_await api.fetchApplications(limit, int(offset));
                check();
                offset += page.applications.size();
                // Only what is new is added: the list is never handed over whole again, which
                // would cost a pass over every row held at each page.
                QList<Application> added;
                for (const Application& application : page.applications) {
                    if (heldIds.contains(application.id))
                        continue;
                    heldIds.insert(application.id);
                    added.append(application);
                }
                self->appendApplications(added);
                if (added.isEmpty() || page.applications.size() < limit)
                    break;
            }
            check();
        }

        if (!self->m_serverBucketCounts)
            self->setTotalSubmitted(total);
        self->setFullyLoaded(true);
        self->setIsLoading(false);
        self->m_lastRefreshAt = self->m_deps.clock->now();
        self->saveCache(load->email, load->generation);
    } catch (const LoadAbandoned&) {
        // Our own: nothing to report.
    } catch (...) {
        if (self)
            self->fail(std::current_exception(), *load);
    }
    if (self) {
        if (self->m_tailLoad == load)
            self->m_tailLoad.reset();
        emit self->loadFinished();
    }
}

void TovrakStatusViewModel::fail(std::exception_ptr failure, const Load& load)
{
    if (load.cancelled)
        return;
    bool sessionExpired = false;
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        sessionExpired = error.kind() == APIError::Kind::sessionExpired;
    } catch (...) {
    }
    if (sessionExpired) {
        // The service ended the session (the sign-out has just happened): said even when
        // applications are listed.
        setError(QStringLiteral("Session expired"));
        setIsLoading(false);
        return;
    }
    if (m_deps.auth->sessionGeneration() != load.generation)
        return;
    qCCritical(lcTovrakStatusView).noquote()
        << QStringLiteral("[Tovrak] refresh failed: %1").arg(errorText(failure));
    if (applications().isEmpty())
        setError(QStringLiteral("Couldn't load Tovrak status"));
    setIsLoading(false);
}

void TovrakStatusViewModel::saveCache(const QString& email, quint64 generation)
{
    AuthService& auth = *m_deps.auth;
    if (!auth.isAuthenticated() || auth.sessionGeneration() != generation)
        return;
    const QString current = auth.userEmail();
    if (current.isNull() != email.isNull() || current != email)
        return;
    m_deps.preferences->setData(QString::fromLatin1(cacheKey), encodeApplications(applications()));
}

QObject* TovrakStatusViewModel::createListState(QObject* owner)
{
    return new TovrakListState(m_list, *m_deps.opener, owner ? owner : this);
}

// --- Header strip

QVariantList TovrakStatusViewModel::pipelineBuckets() const
{
    const BucketCounts counts = headerBucketCounts(m_serverBucketCounts, applications());
    QVariantList result;
    for (PipelineBucket bucket : visibleBuckets(counts)) {
        const qint64 count = counts.value(bucket, 0);
        result.append(QVariantMap{
            {QStringLiteral("bucket"), int(bucket)},
            {QStringLiteral("title"), bucketTitle(bucket)},
            {QStringLiteral("color"), bucketColor(bucket)},
            {QStringLiteral("count"), double(count)},
            {QStringLiteral("countText"), formatPipelineCount(count)},
        });
    }
    return result;
}

QString TovrakStatusViewModel::displayTotalText() const
{
    return formatPipelineCount(displayTotal(m_totalSubmitted, applications().size()));
}

bool TovrakStatusViewModel::showsPipeline() const
{
    if (!m_fullyLoaded || displayTotal(m_totalSubmitted, applications().size()) == 0)
        return false;
    return !visibleBuckets(headerBucketCounts(m_serverBucketCounts, applications())).isEmpty();
}

double TovrakStatusViewModel::segmentWidth(double barWidth, double count) const
{
    const qint64 total = displayTotal(m_totalSubmitted, applications().size());
    return shareSegmentWidth(
        barWidth, qint64(count),
        shareBarTotal(total, headerBucketCounts(m_serverBucketCounts, applications())));
}

// --- Setters

void TovrakStatusViewModel::setTotalSubmitted(qint64 total)
{
    if (total == m_totalSubmitted)
        return;
    m_totalSubmitted = total;
    emit totalSubmittedChanged();
    emit headerChanged();
}

void TovrakStatusViewModel::setServerBucketCounts(BucketCounts counts)
{
    if (m_serverBucketCounts == counts)
        return;
    m_serverBucketCounts = std::move(counts);
    emit serverBucketCountsChanged();
    emit headerChanged();
}

void TovrakStatusViewModel::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void TovrakStatusViewModel::setFullyLoaded(bool loaded)
{
    if (loaded == m_fullyLoaded)
        return;
    m_fullyLoaded = loaded;
    emit fullyLoadedChanged();
    emit headerChanged();
}

void TovrakStatusViewModel::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void TovrakStatusViewModel::setApplications(const QList<Application>& applications)
{
    m_list.setApplications(applications);
    emit headerChanged();
}

void TovrakStatusViewModel::appendApplications(const QList<Application>& applications)
{
    // The list's count changes with any rows added, and that is forwarded as headerChanged.
    m_list.appendApplications(applications);
}

// --- Factory

TovrakStatusViewModelFactory::TovrakStatusViewModelFactory(TovrakStatusDependencies dependencies,
                                                           QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

QObject* TovrakStatusViewModelFactory::create(QObject* owner)
{
    return new TovrakStatusViewModel(m_deps, owner);
}

} // namespace quorvane
