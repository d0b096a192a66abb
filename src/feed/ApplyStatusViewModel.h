#pragma once

// ApplyStatusViewModel: follows applies that the service queued on the user's behalf, polling
// the batch apply-status endpoint every 0.3 s until each reaches an end state. Nothing in the
// app creates one yet: an owner would keep one instance alive, feed it through applyQueued()
// from whatever announces a queued apply, and show `activeApplies`.

#include "api/APIResponses.h"
#include "api/APIService.h"
#include "platform/DeleteLater.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

class Clock;
class Timer;

struct ActiveApply {
    QUuid id;
    qint64 jobId = 0;
    QString companyName;
    QString step; // "pending", then the service's step (or its status when it gives none)
    bool operator==(const ActiveApply&) const = default;
};

class ApplyStatusViewModel final : public QObject {
    Q_OBJECT
    // Each: { id, jobId, companyName, step }, in the order the applies were queued.
    Q_PROPERTY(QVariantList activeApplies READ activeApplyList NOTIFY activeAppliesChanged)

public:
    static constexpr std::chrono::milliseconds pollInterval{300};

    ApplyStatusViewModel(std::function<APIService()> api, Clock& clock, QObject* parent = nullptr);
    ~ApplyStatusViewModel() override;

    // Statuses that end the tracking of a job, compared exactly (ApplyVocabulary.h).
    static const QStringList& terminalStatuses();

    const QList<ActiveApply>& activeApplies() const { return m_activeApplies; }
    QVariantList activeApplyList() const;
    const QSet<qint64>& trackedJobIds() const { return m_trackedJobIds; }
    bool isPolling() const { return m_pollTimer != nullptr; }

    // A queued apply announced with {"job_id": integer, "company_name": string}; anything else
    // is ignored. Safe from any thread: the work is done on this object's thread.
    Q_INVOKABLE void applyQueued(const QVariantMap& userInfo);

    void track(qint64 jobId, const QString& companyName);
    void startPolling();
    void poll();
    void applyBatchStatus(const QHash<QString, ApplyStatus>& reply);

    // The reply's job keys: an optional sign, then digits only, within 64 bits.
    static std::optional<qint64> parseJobKey(const QString& key);

signals:
    void activeAppliesChanged();

private:
    QCoro::Task<> runPoll(QList<qint64> jobIds);
    void stopPolling();

    std::function<APIService()> m_api;
    Clock& m_clock;
    QList<ActiveApply> m_activeApplies;
    QSet<qint64> m_trackedJobIds;
    // Let go of from inside its own timeout (the last job ended at a tick).
    std::unique_ptr<Timer, DeleteLater> m_pollTimer;
};

} // namespace quorvane
