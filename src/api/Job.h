#pragma once

#include "api/APIResponses.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// Read state of a feed job. `active` is set only by the feed when the user reads a job; jobs
// built from the service are `unread` or `old`.
enum class JobState { unread, active, old };

// One job of the feed, as the screens show it.
struct Job {
    qint64 id = 0;
    QString title{};
    QString company{};
    QString location{};
    QString salary{};
    QString url{};
    QString logo{}; // empty when the company has no logo
    JobState state = JobState::unread;
    bool isNotInterested = false;
    bool isApplied = false;
    bool isApplySupported = false;
    QDateTime createdAt{}; // the date shown, and the one the relative age counts from
    QDateTime scrapedAt{}; // when the service recorded the job
    std::optional<qint64> notificationId{};
    QStringList skills{};
    qint64 skillCount = 0;

    // Never fails: an unparsable "created_at" gives `conversionTime`, an absent or unparsable
    // "display_at" gives the recording date.
    static Job fromAPIJob(const APIJob& apiJob, const QDateTime& conversionTime);
    static Job fromAPIJob(const APIJob& apiJob);

    // The age of `createdAt` (api/RowTexts.h: "now", "5m", "3h", "6d", or "MMM d").
    QString relativeTime(const QDateTime& now) const;
    QString relativeTime() const;

    bool operator==(const Job&) const = default;
};

// One page of the feed as the feed screen uses it.
struct JobFeedPage {
    QList<Job> jobs{};
    bool hasMore = false;
    std::optional<QString> nextCursor{};

    static JobFeedPage fromResponse(const JobFeedResponse& response,
                                    const QDateTime& conversionTime);
};

} // namespace quorvane
