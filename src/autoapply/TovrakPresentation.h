#pragma once

// How the auto-apply tab names, colours and counts things: the stage table, the status capsule
// of an application row, the row's short relative date, the header strip's counts and share-bar
// widths, the list's empty text and its paging by ten. Pure functions (the views only bind to
// what the view model and the list state compute with them).

#include "api/Application.h"
#include "api/RowTexts.h"
#include "autoapply/PipelineBucket.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// --- Stage presentation (filter chip and empty text use the label; pills and bar the rest)
QString bucketLabel(PipelineBucket bucket); // "NOT ELIGIBLE"
QString bucketTitle(PipelineBucket bucket); // "Not eligible"
QColor bucketColor(PipelineBucket bucket);

// --- Application rows
struct StatusPillStyle {
    QString label;
    QColor foreground;
    QColor background;
    bool operator==(const StatusPillStyle&) const = default;
};
// The capsule: the hiring stage's offer and interview first, then closed or rejected, then the
// submission status; exact, case-sensitive texts.
StatusPillStyle statusPillLabelAndColor(const Application& application);

// The relative age (api/RowTexts.h) counted from submittedAt (createdAt when absent) to `now`.
QString relativeShortDate(const Application& application, const QDateTime& now);

// jobTitle + " | " + companyName.
QString applicationTitleLine(const Application& application);
// The salary text, or "Auto-applied".
QString applicationDetailText(const Application& application);

// --- Header strip
// The service's counts when it sent them (used unchanged); otherwise the listed applications
// counted by stage, only stages that have some.
BucketCounts headerBucketCounts(const std::optional<BucketCounts>& serverCounts,
                                const QList<Application>& applications);
// The eight stages in order, those counting above 0.
QList<PipelineBucket> visibleBuckets(const BucketCounts& counts);
// totalSubmitted when above 0, otherwise the number listed.
qint64 displayTotal(qint64 totalSubmitted, qsizetype listedCount);
// W × count ÷ max(total, 1) − 1, never below 0 (the point taken off leaves the 1-point gaps).
double shareSegmentWidth(double barWidth, qint64 count, qint64 total);
// What the share bar divides by: the total, or the sum of the counts when that is larger (the
// service's stage counts may add up to more than its total), so that every segment fits.
qint64 shareBarTotal(qint64 total, const BucketCounts& counts);
// Decimal with the current locale's grouping ("1,234" in English); plain digits as a fallback.
QString formatPipelineCount(qint64 count);

// --- The application list
// "· OFFER".
QString filterChipText(PipelineBucket bucket);
// "No applications yet", or "No not eligible applications".
QString emptyListText(std::optional<PipelineBucket> filter);
// Paging by ten: the number of rows to show once the row at `index` (0-based among the rows
// shown) came on screen, out of `total` matching applications.
int historyShownAfterRowAppeared(int historyShown, int total, int index);

} // namespace quorvane
