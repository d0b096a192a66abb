#pragma once

// The demo feed's applies as quorvane-fakeservice runs them: each accepted apply goes through
// its steps over about 20 s of wall-clock time (rather than one step per poll) and ends
// differently for different jobs, so that a local run shows every state of a job card:
//
//   job id % 5   0: submitted   1: failed   2: expired   3: skipped
//                4: already applied (the apply is answered 409 job_already_applied)
//
// Outcomes the demo data already chose for a job (bot_blocked, timeout) stay. It also tells
// `log` of every read mark, not-interested toggle and apply, for the program's console.
//
//   auto feed = installFeedDemoRoutes(service, rest);
//   feed->log = [](const QString& line) { std::puts(qPrintable(line)); };

#include "fakeservice/FakeService.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace quorvane::test {

class RestRoutes;

class FeedDemoRoutes {
public:
    static constexpr qint64 applyRunMs = 20000;

    // The outcome a demo apply of this job ends with; "already_applied" for the refused ones.
    static QString outcomeFor(qint64 jobId);

    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<void(const QString& line)> log;
    // Scripted runs (the end-to-end road): every apply goes through its steps and is submitted.
    bool everyApplySubmits = false;

private:
    friend std::shared_ptr<FeedDemoRoutes> installFeedDemoRoutes(FakeService& service,
                                                                 std::shared_ptr<RestRoutes> rest);

    void noteRequest(const RecordedRequest& request);
    ScriptedReply batchStatus(const RecordedRequest& request);
    QJsonObject statusOf(qint64 jobId);
    void finish(qint64 jobId, const QString& outcome);
    void say(const QString& line) const;

    std::shared_ptr<RestRoutes> m_rest;
    QHash<qint64, QDateTime> m_startedAt;
};

// Takes over the batch-status route of `rest` (installed on `service` before) and watches the
// requests of the feed's row actions.
std::shared_ptr<FeedDemoRoutes> installFeedDemoRoutes(FakeService& service,
                                                      std::shared_ptr<RestRoutes> rest);

} // namespace quorvane::test
