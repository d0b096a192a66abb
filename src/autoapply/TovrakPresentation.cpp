/*
 * Turns stages, applications and counts into the texts, colours and sizes the tab shows, with no
 * changing state of its own. Stage names and colours come from one table, while a row's capsule is
 * chosen from the application's raw texts by separate rules. For the header, headerBucketCounts()
 * picks the source of the counts, visibleBuckets() picks what to draw, and shareBarTotal()
 * supplies the divisor for shareSegmentWidth().
 */
#include "autoapply/TovrakPresentation.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

struct Stage {
    const char* label;
    const char* title;
    QRgb color;
};

// The bucket's integer value is the index, so the rows must stay in the declaration order of
// PipelineBucket: offer is 3 and reads the fourth row. A new stage needs its row here too.
const Stage& stage(PipelineBucket bucket)
{
    static const Stage stages[] = {
        {"APPLIED", "Applied", 0x786C78},           {"SCREEN", "Screen", 0x5591B4},
        {"INTERVIEW", "Interview", 0x375591},       {"OFFER", "Offer", 0x232D5F},
        {"REJECTED", "Rejected", 0x940C00},         {"FAILED", "Failed", 0xA89EA8},
        {"NOT ELIGIBLE", "Not eligible", 0xC4BEC6}, {"EXPIRED", "Expired", 0x928A96},
    };
    return stages[int(bucket)];
}

// QColor::fromRgb() ignores the alpha byte, so values written without one come out opaque.
QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

} // namespace

QString bucketLabel(PipelineBucket bucket)
{
    return QString::fromLatin1(stage(bucket).label);
}

QString bucketTitle(PipelineBucket bucket)
{
    return QString::fromLatin1(stage(bucket).title);
}

QColor bucketColor(PipelineBucket bucket)
{
    return rgb(stage(bucket).color);
}

StatusPillStyle statusPillLabelAndColor(const Application& application)
{
    const QColor white = rgb(0xFFFFFF);
    const QColor lightBlue = rgb(0xDBEAFE);
    const QColor grey = rgb(0xA89EA8);
    const std::optional<QString>& stage = application.pipelineStage;
    // An absent stage equals none of these texts and falls through to the status. With status
    // "expired" and stage "offer" the capsule reads OFFER, although pipelineBucket() counts the
    // application as expired.
    if (stage == QLatin1String("offer"))
        return {QStringLiteral("OFFER"), rgb(0x1E40AF), lightBlue};
    if (stage == QLatin1String("interviewing"))
        return {QStringLiteral("INTERVIEW"), rgb(0x3B82F6), lightBlue};
    if (application.isClosed.value_or(false) || stage == QLatin1String("rejected"))
        return {QStringLiteral("REJECTED"), rgb(0x940C00), rgb(0xF6E6E4)};
    const QString& status = application.status;
    if (status == QLatin1String("submitted") || status == QLatin1String("confirmed") ||
        status == QLatin1String("applied") || status == QLatin1String("OK"))
        return {QStringLiteral("APPLIED"), rgb(0x2F8D6A), rgb(0xE8F4ED)};
    if (status == QLatin1String("failed") || status == QLatin1String("timeout"))
        return {QStringLiteral("FAILED"), grey, white};
    if (status == QLatin1String("bot_blocked"))
        return {QStringLiteral("BLOCKED"), rgb(0x92400E), white};
    if (status == QLatin1String("expired"))
        return {QStringLiteral("EXPIRED"), grey, white};
    if (status == QLatin1String("skipped"))
        return {QStringLiteral("SKIPPED"), grey, white};
    if (status == QLatin1String("queuing") || status == QLatin1String("pending"))
        return {QStringLiteral("QUEUED"), rgb(0x3498DB), lightBlue};
    // Any status not matched above lands here, including an empty one or one in different case.
    return {QStringLiteral("APPLYING"), rgb(0x3498DB), lightBlue};
}

QString relativeShortDate(const Application& application, const QDateTime& now)
{
    return relativeAge(application.submittedAt.value_or(application.createdAt), now);
}

QString applicationTitleLine(const Application& application)
{
    return application.jobTitle + QStringLiteral(" | ") + application.companyName;
}

QString applicationDetailText(const Application& application)
{
    return application.salaryText().value_or(QStringLiteral("Auto-applied"));
}

BucketCounts headerBucketCounts(const std::optional<BucketCounts>& serverCounts,
                                const QList<Application>& applications)
{
    // Counts that are present win even when they are all 0; the rows are counted only when there
    // are none from the service.
    if (serverCounts)
        return *serverCounts;
    BucketCounts counts;
    for (const Application& application : applications)
        ++counts[pipelineBucket(application)];
    return counts;
}

QList<PipelineBucket> visibleBuckets(const BucketCounts& counts)
{
    QList<PipelineBucket> result;
    for (PipelineBucket bucket : allPipelineBuckets) {
        if (counts.value(bucket, 0) > 0)
            result.append(bucket);
    }
    return result;
}

qint64 displayTotal(qint64 totalSubmitted, qsizetype listedCount)
{
    return totalSubmitted > 0 ? totalSubmitted : qint64(listedCount);
}

double shareSegmentWidth(double barWidth, qint64 count, qint64 total)
{
    // A bar of 200 with 25 of 100 gives 50 - 1 = 49. With 1 of 1000 the result would be -0.8 and
    // becomes 0.
    const double divisor = total < 1 ? 1.0 : double(total);
    const double width = barWidth * double(count) / divisor - 1.0;
    return width > 0 ? width : 0.0;
}

qint64 shareBarTotal(qint64 total, const BucketCounts& counts)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 sum = 0;
    for (qint64 count : counts) {
        // Comparing with most - sum cannot overflow, whereas adding first could; the sum stops at
        // the maximum. Negative counts are skipped so that they do not shrink the divisor.
        if (count > 0)
            sum = count > most - sum ? most : sum + count;
    }
    // With a total of 10 and counts of 8 and 5 the divisor is 13; dividing by 10 would make the
    // segments wider than the bar.
    return std::max(total, sum);
}

QString formatPipelineCount(qint64 count)
{
    const QString text = QLocale().toString(count);
    return text.isEmpty() ? QString::number(count) : text;
}

QString filterChipText(PipelineBucket bucket)
{
    return QStringLiteral("\u00B7 ") + bucketLabel(bucket);
}

QString emptyListText(std::optional<PipelineBucket> filter)
{
    if (!filter)
        return QStringLiteral("No applications yet");
    return QStringLiteral("No ") + bucketLabel(*filter).toLower() + QStringLiteral(" applications");
}

// With a limit of 10 and 25 matches, rows 0 to 6 change nothing and row 7 raises the limit to 20.
// Row 17 then raises it to 25, where it stops.
int historyShownAfterRowAppeared(int historyShown, int total, int index)
{
    const int shown = std::min(historyShown, total);
    if (index < shown - 3)
        return historyShown;
    // Also keeps a limit above the total: with 4 matches and a limit of 10, the last line would
    // lower it to 4 and leave later arrivals unlisted.
    if (historyShown >= total)
        return historyShown;
    return std::min(historyShown + 10, total);
}

} // namespace quorvane
