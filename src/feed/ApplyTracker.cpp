/*
 * Runs one apply per job from the request to its final status, keeping a state, an optional note
 * and a poll timer per job. A caller takes a serial from begin() and passes it to send(); an
 * accepted request starts polling, and the polled statuses drive the state until one ends the
 * apply or the deadline passes. The serial ties each answer to the apply that asked, so answers
 * arriving after a newer begin() or a give-up are counted and dropped. The hooks tell the owner
 * when a job counts as applied or was given up.
 */
#include "feed/ApplyTracker.h"

#include "api/APIError.h"
#include "feed/ApplyVocabulary.h"
#include "feed/ChildTimer.h"
#include "feed/FeedLogging.h"

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

ApplyTracker::ApplyTracker(std::function<APIService()> api, Clock& clock, ApplyTrackerHooks hooks,
                           QObject* parent)
    : QObject(parent), m_api(std::move(api)), m_clock(clock), m_hooks(std::move(hooks))
{
}

ApplyTracker::~ApplyTracker()
{
    // The timers are children and go with this object; stop them first so that none fires
    // into a half-destroyed tracker.
    for (const QPointer<Timer>& timer : std::as_const(m_pollTimers))
        stopTimer(timer);
}

// The step's label wins over the status. A step without a label falls through, so status "pending"
// with an unknown step still reads "Processing...". Other combinations give an empty string.
QString ApplyTracker::stepLabelOf(qint64 jobId) const
{
    const auto it = m_states.constFind(jobId);
    if (it == m_states.cend())
        return {};
    if (it->step) {
        const QHash<QString, QString>& labels = applyvocabulary::stepLabels();
        const auto label = labels.constFind(*it->step);
        if (label != labels.cend())
            return *label;
    }
    if (it->status == "queuing"_L1)
        return u"Queuing..."_s;
    if (it->status == "pending"_L1)
        return u"Processing..."_s;
    return {};
}

void ApplyTracker::setState(qint64 jobId, ApplyState state)
{
    const auto it = m_states.constFind(jobId);
    // Polling often repeats the same status and step; an equal state is swallowed here so that
    // listeners hear only real changes.
    if (it != m_states.cend() && *it == state)
        return;
    m_states.insert(jobId, std::move(state));
    emit stateChanged(jobId);
}

// An absent note removes the stored one. The signal is sent only when a note appears, changes or
// goes away.
void ApplyTracker::setNote(qint64 jobId, std::optional<QString> note)
{
    const bool had = m_notes.contains(jobId);
    if (!note && !had)
        return;
    if (note && had && m_notes.value(jobId) == *note)
        return;
    if (note)
        m_notes.insert(jobId, *note);
    else
        m_notes.remove(jobId);
    emit noteChanged(jobId);
}

quint64 ApplyTracker::begin(qint64 jobId)
{
    // The counter is shared by all jobs and starts handing out numbers after its increment, so a
    // later apply never reuses the serial of an earlier one.
    const quint64 serial = ++m_serialCounter;
    m_serials.insert(jobId, serial);
    // The earlier apply's polling answers would speak for an apply that has been replaced.
    stopPolling(jobId);
    setState(jobId, {u"queuing"_s, std::nullopt});
    return serial;
}

void ApplyTracker::send(qint64 jobId, std::optional<qint64> resumeId, quint64 applySerial)
{
    // The returned task is not awaited: the coroutine runs on by itself and reports through the
    // state, the note and the hooks.
    runApply(jobId, resumeId, applySerial);
}

QCoro::Task<> ApplyTracker::runApply(qint64 jobId, std::optional<qint64> resumeId,
                                     quint64 applySerial)
{
    const QPointer<ApplyTracker> self(this);
    const APIService api = m_api();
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
    if (!self)
        co_return;
    // If begin() gave this job 1 and then 2, the answer to 1 stops here and the state of apply 2
    // stays untouched.
    if (m_serials.value(jobId) != applySerial) {
        ++m_droppedStaleResults;
        co_return;
    }

    if (accepted) {
        setState(jobId, {u"pending"_s, std::nullopt});
        startPolling(jobId);
    } else if (alreadyApplied) {
        // An "already applied" error is a success for the user: the job ends as submitted without
        // any polling, and the error's detail becomes its note.
        setState(jobId, {u"submitted"_s, std::nullopt});
        setNote(jobId, detail);
        m_hooks.markApplied(jobId);
    } else {
        setState(jobId, {u"failed"_s, std::nullopt});
    }
}

void ApplyTracker::stopPolling(qint64 jobId)
{
    auto it = m_pollTimers.find(jobId);
    if (it == m_pollTimers.end())
        return;
    // This can run inside the timer's own timeout, when pollTick() finds the deadline passed.
    discardTimer(*it);
    m_pollTimers.erase(it);
}

void ApplyTracker::startPolling(qint64 jobId)
{
    stopPolling(jobId);
    // The deadline is fixed once, when polling starts, and the timer's connection carries it
    // together with the serial. Progress reported later does not extend it. The first question
    // goes out after one full interval.
    const QDateTime deadline = m_clock.now().addMSecs(pollDeadline.count());
    const quint64 serial = m_serials.value(jobId);
    Timer* timer = makeChildTimer(m_clock, this);
    connect(timer, &Timer::timeout, this,
            [this, jobId, serial, deadline] { pollTick(jobId, serial, deadline); });
    timer->start(pollInterval, true);
    m_pollTimers.insert(jobId, timer);
}

void ApplyTracker::pollTick(qint64 jobId, quint64 applySerial, const QDateTime& deadline)
{
    // A tick exactly at the deadline still asks; only a later one gives up. The timer goes first,
    // so no further tick can follow the give-up.
    if (m_clock.now() > deadline) {
        stopPolling(jobId);
        giveUp(jobId);
        return;
    }
    runPollTick(jobId, applySerial);
}

void ApplyTracker::giveUp(qint64 jobId)
{
    // A last progress text kept past the deadline would say "Processing..." until a restart.
    // The card goes back to what the service says of the job: applied, or the button again.
    qCInfo(lcViewModel).noquote()
        << u"[Apply] Job %1: no final status within %2 minutes; the apply is given up here and "
           u"the feed reloaded for the service's word on it"_s.arg(jobId)
               .arg(pollDeadline.count() / 60000);
    // An answer still out for this apply would bring the progress back.
    m_serials.remove(jobId);
    // The state is removed before the hook runs, so whatever the hook triggers already finds the
    // job without progress.
    if (m_states.remove(jobId) > 0)
        emit stateChanged(jobId);
    m_hooks.gaveUp(jobId);
}

QCoro::Task<> ApplyTracker::runPollTick(qint64 jobId, quint64 applySerial)
{
    const QPointer<ApplyTracker> self(this);
    const APIService api = m_api();
    std::optional<QHash<QString, ApplyStatus>> statuses;
    const QList<qint64> jobIds{jobId};
    try {
        statuses = co_await api.fetchBatchApplyStatus(jobIds);
    } catch (...) {
        // The next tick asks again.
    }
    // An answer for an apply that a newer apply of the same job has replaced is dropped.
    if (!self || !statuses)
        co_return;
    // After giveUp() the job has no serial and the lookup yields 0, which begin() does not hand
    // out, so a late answer fails this test too.
    if (m_serials.value(jobId) != applySerial) {
        ++m_droppedStaleResults;
        co_return;
    }
    // The reply is keyed by the id as decimal text, 42 as "42". A reply without this job leaves
    // the state alone and the timer running.
    const auto entry = statuses->constFind(QString::number(jobId));
    if (entry == statuses->cend())
        co_return;

    // The state is set before the end test, so a final status, failed or submitted, is published
    // as well. Only a submitted one marks the job as applied.
    setState(jobId, {entry->status, entry->step});
    if (!applyvocabulary::endsApply(entry->status))
        co_return;
    stopPolling(jobId);
    if (applyvocabulary::isSubmitted(entry->status))
        m_hooks.markApplied(jobId);
}

} // namespace quorvane
