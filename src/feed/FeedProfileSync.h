#pragma once

// FeedProfileSync: what the feed needs of the user's account besides the jobs: the stored
// resumes (offered by the apply button), the auto-apply applications by job (the card's badge)
// and the auto-apply flag of the profile, which it writes to the shared TovrakState through
// the switch's own rule for profile reads. NotificationViewModel owns one.

#include "api/APIService.h"
#include "api/Application.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>

namespace quorvane {

class TovrakState;

struct FeedProfileSyncServices {
    std::function<APIService()> api;
    // May be null: the auto-apply flag is then left alone.
    TovrakState* tovrakState = nullptr;
    // The session's generation: a profile read that ends in another session leaves the stored
    // auto-apply flag alone. Unset: not checked.
    std::function<quint64()> sessionGeneration;
    // The application held for the job changed (added, replaced or gone).
    std::function<void(qint64 jobId)> applicationChanged;
};

class FeedProfileSync final : public QObject {
    Q_OBJECT
public:
    explicit FeedProfileSync(FeedProfileSyncServices services, QObject* parent = nullptr);

    const QList<ResumeItem>& resumes() const { return m_resumes; }
    const QHash<qint64, Application>& applicationsByJobId() const { return m_applicationsByJobId; }
    // Profile reads dropped because the switch moved, or the session ended, while they were out.
    int droppedStaleResults() const { return m_droppedStaleResults; }

    void loadResumes();
    QCoro::Task<> loadTovrakState();

signals:
    void resumesChanged();
    void applicationsByJobIdChanged();

private:
    QCoro::Task<> runLoadResumes();
    quint64 currentSession() const;
    void setApplications(QHash<qint64, Application> byJobId);

    FeedProfileSyncServices m_services;
    QPointer<TovrakState> m_tovrakState;
    QList<ResumeItem> m_resumes;
    QHash<qint64, Application> m_applicationsByJobId;
    int m_droppedStaleResults = 0;
};

} // namespace quorvane
