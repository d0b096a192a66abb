/*
 * Follows queued applies from announcement to end state by polling for all tracked jobs in one
 * request. applyQueued() validates an announcement and hands it to track() through the event loop;
 * track() adds a row and starts the timer. Each poll() sends the tracked ids through runPoll(),
 * and applyBatchStatus() folds the reply into the rows. The rows and the id set are kept in step:
 * a terminal status removes the job from both, and an empty id set ends the polling.
 */
#include "feed/ApplyStatusViewModel.h"

#include "feed/ApplyVocabulary.h"
#include "platform/Clock.h"

#include <QMetaType>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

namespace quorvane {

ApplyStatusViewModel::ApplyStatusViewModel(std::function<APIService()> api, Clock& clock,
                                           QObject* parent)
    : QObject(parent), m_api(std::move(api)), m_clock(clock)
{
}

ApplyStatusViewModel::~ApplyStatusViewModel() = default;

const QStringList& ApplyStatusViewModel::terminalStatuses()
{
    return applyvocabulary::trackerTerminalStatuses();
}

QVariantList ApplyStatusViewModel::activeApplyList() const
{
    QVariantList list;
    for (const ActiveApply& apply : m_activeApplies) {
        list.append(QVariantMap{{QStringLiteral("id"), apply.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("jobId"), apply.jobId},
                                {QStringLiteral("companyName"), apply.companyName},
                                {QStringLiteral("step"), apply.step}});
    }
    return list;
}

void ApplyStatusViewModel::applyQueued(const QVariantMap& userInfo)
{
    const QVariant jobValue = userInfo.value(QStringLiteral("job_id"));
    const QVariant companyValue = userInfo.value(QStringLiteral("company_name"));
    // A whole double such as 42.0 passes as a job id, while 42.5 fails because its integer
    // conversion no longer equals it. Strings are refused even when they hold digits.
    const int jobType = jobValue.typeId();
    const bool isInteger =
        jobType == QMetaType::Int || jobType == QMetaType::LongLong || jobType == QMetaType::UInt ||
        jobType == QMetaType::ULongLong ||
        (jobType == QMetaType::Double && jobValue.toDouble() == double(jobValue.toLongLong()));
    if (!isInteger || companyValue.typeId() != QMetaType::QString)
        return;
    const qint64 jobId = jobValue.toLongLong();
    const QString company = companyValue.toString();
    QPointer<ApplyStatusViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, jobId, company] {
            if (self)
                self->track(jobId, company);
        },
        Qt::QueuedConnection);
}

void ApplyStatusViewModel::track(qint64 jobId, const QString& companyName)
{
    // A job announced twice keeps its one row, with the id and step it has reached, and no change
    // signal goes out.
    const bool known = std::any_of(m_activeApplies.cbegin(), m_activeApplies.cend(),
                                   [jobId](const ActiveApply& a) { return a.jobId == jobId; });
    if (!known) {
        m_activeApplies.append(
            {QUuid::createUuid(), jobId, companyName, QStringLiteral("pending")});
        emit activeAppliesChanged();
    }
    m_trackedJobIds.insert(jobId);
    startPolling();
}

void ApplyStatusViewModel::startPolling()
{
    // With the timer already running, a newly tracked job waits for the next tick, at most 300 ms,
    // instead of asking at once.
    if (m_pollTimer)
        return;
    m_pollTimer.reset(m_clock.createTimer().release());
    connect(m_pollTimer.get(), &Timer::timeout, this, &ApplyStatusViewModel::poll);
    m_pollTimer->start(pollInterval, /*repeating=*/true);
    // The first request goes out without waiting for an interval. The timer must be stored by now,
    // because poll() drops it again when no job is tracked.
    poll();
}

void ApplyStatusViewModel::poll()
{
    const QList<qint64> jobIds(m_trackedJobIds.cbegin(), m_trackedJobIds.cend());
    if (jobIds.isEmpty()) {
        stopPolling();
        return;
    }
    // Every tick asks anew, whether or not earlier answers are in.
    runPoll(jobIds);
}

QCoro::Task<> ApplyStatusViewModel::runPoll(QList<qint64> jobIds)
{
    // The model may be destroyed while the request is out, so no member is touched after the await
    // until this pointer has been checked.
    QPointer<ApplyStatusViewModel> self(this);
    QHash<QString, ApplyStatus> reply;
    try {
        const APIService api = m_api();
        reply = co_await api.fetchBatchApplyStatus(jobIds);
    } catch (...) {
        // Dropped: the next tick asks again.
        co_return;
    }
    if (self)
        applyBatchStatus(reply);
}

// Jobs the reply leaves out stay tracked as they are, and a status for a job without a row changes
// no row. However many rows change, one signal is sent at the end.
void ApplyStatusViewModel::applyBatchStatus(const QHash<QString, ApplyStatus>& reply)
{
    bool changed = false;
    for (auto it = reply.cbegin(); it != reply.cend(); ++it) {
        const std::optional<qint64> jobId = parseJobKey(it.key());
        if (!jobId)
            continue;
        const ApplyStatus& status = it.value();
        if (terminalStatuses().contains(status.status)) {
            const qsizetype removed =
                m_activeApplies.removeIf([&](const ActiveApply& a) { return a.jobId == *jobId; });
            m_trackedJobIds.remove(*jobId);
            changed = changed || removed > 0;
            continue;
        }
        for (ActiveApply& apply : m_activeApplies) {
            if (apply.jobId != *jobId)
                continue;
            // With status "pending" and no step the row shows "pending"; once a step is given, the
            // step is shown instead.
            const QString step = status.step.value_or(status.status);
            if (apply.step != step) {
                apply.step = step;
                changed = true;
            }
            break;
        }
    }
    if (m_trackedJobIds.isEmpty())
        stopPolling();
    if (changed)
        emit activeAppliesChanged();
}

// "+42" gives 42, while "4a" fails the pattern. "9223372036854775808" passes the pattern but
// exceeds 64 bits, so the conversion refuses it.
std::optional<qint64> ApplyStatusViewModel::parseJobKey(const QString& key)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(key).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = key.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void ApplyStatusViewModel::stopPolling()
{
    // Deletion is deferred, so the timer is stopped first; otherwise it could still fire before it
    // is gone.
    if (m_pollTimer)
        m_pollTimer->stop();
    m_pollTimer.reset();
}

} // namespace quorvane
