#pragma once

// ApplyTracker: the applies started from the feed, each from its request through its polling to
// its outcome. It asks the service every 5 s for the job's status until the status ends the
// apply or 15 minutes have passed; it holds each job's status and step and the service's note
// when it refused an apply as already done. NotificationViewModel owns one and shows its state
// in the job rows.

#include "api/APIService.h"
#include "platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvane {

// The apply progress of one job: the local or the service's status, and the service's step.
struct ApplyState {
    QString status;
    std::optional<QString> step;
    bool operator==(const ApplyState&) const = default;
};

// What the tracker tells the list it works for.
struct ApplyTrackerHooks {
    // The service says the job was applied to: the held job takes its applied flag.
    std::function<void(qint64 jobId)> markApplied;
    // The apply reached its deadline without an end: the list asks the service about the job.
    std::function<void(qint64 jobId)> gaveUp;
};

class ApplyTracker final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{5000};
    static constexpr std::chrono::milliseconds pollDeadline{900000};

    ApplyTracker(std::function<APIService()> api, Clock& clock, ApplyTrackerHooks hooks,
                 QObject* parent = nullptr);
    ~ApplyTracker() override;

    const QHash<qint64, ApplyState>& states() const { return m_states; }
    const QHash<qint64, QString>& notes() const { return m_notes; }
    bool hasPollTimer(qint64 jobId) const { return m_pollTimers.contains(jobId); }
    int pollTimerCount() const { return static_cast<int>(m_pollTimers.size()); }
    // Answers dropped because a newer apply of the same job replaced theirs.
    int droppedStaleResults() const { return m_droppedStaleResults; }

    // The progress text of the job's apply; "" when none.
    QString stepLabelOf(qint64 jobId) const;

    // An apply of the job starts over: it replaces any earlier one and is "queuing". Returns the
    // apply's serial, which send() takes.
    quint64 begin(qint64 jobId);
    // Sends the apply that begin() started.
    void send(qint64 jobId, std::optional<qint64> resumeId, quint64 applySerial);
    void startPolling(qint64 jobId);

signals:
    void stateChanged(qint64 jobId);
    void noteChanged(qint64 jobId);

private:
    QCoro::Task<> runApply(qint64 jobId, std::optional<qint64> resumeId, quint64 applySerial);
    QCoro::Task<> runPollTick(qint64 jobId, quint64 applySerial);
    void pollTick(qint64 jobId, quint64 applySerial, const QDateTime& deadline);
    void setState(qint64 jobId, ApplyState state);
    void setNote(qint64 jobId, std::optional<QString> note);
    void stopPolling(qint64 jobId);
    void giveUp(qint64 jobId);

    std::function<APIService()> m_api;
    Clock& m_clock;
    ApplyTrackerHooks m_hooks;
    QHash<qint64, ApplyState> m_states;
    QHash<qint64, QString> m_notes;
    QHash<qint64, QPointer<Timer>> m_pollTimers;
    // An answer that began before a newer apply of the same job is dropped.
    QHash<qint64, quint64> m_serials;
    quint64 m_serialCounter = 0;
    int m_droppedStaleResults = 0;
};

} // namespace quorvane
