/*
 * Places an application in a stage through a chain of early returns, so the order of the tests is
 * the rule itself: the submission outcomes come first, then isClosed, then the stage text. The
 * statistics conversion produces the same keys from the service's counts, so the header can use
 * either source.
 */
#include "autoapply/PipelineBucket.h"

namespace quorvane {

PipelineBucket pipelineBucket(const Application& application)
{
    const QString& status = application.status;
    if (status == QLatin1String("expired"))
        return PipelineBucket::expired;
    if (application.isIneligible.value_or(false))
        return PipelineBucket::ineligible;
    if (status == QLatin1String("failed") || status == QLatin1String("timeout"))
        return PipelineBucket::failed;
    // Tested before the stage, so a closed application whose stage is still "offer" counts as
    // rejected.
    if (application.isClosed.value_or(false))
        return PipelineBucket::rejected;
    if (!application.pipelineStage)
        return PipelineBucket::applied;
    const QString& stage = *application.pipelineStage;
    if (stage == QLatin1String("rejected"))
        return PipelineBucket::rejected;
    if (stage == QLatin1String("offer"))
        return PipelineBucket::offer;
    if (stage == QLatin1String("interviewing"))
        return PipelineBucket::interview;
    if (stage == QLatin1String("screen"))
        return PipelineBucket::screen;
    // An unmatched stage text counts as applied, as does an absent stage, so no application drops
    // out of the counts.
    return PipelineBucket::applied;
}

BucketCounts bucketCountsFromStats(const ApplicationsStats::Buckets& buckets)
{
    return BucketCounts{
        {PipelineBucket::applied, buckets.applied},
        {PipelineBucket::screen, buckets.screen},
        {PipelineBucket::interview, buckets.interviewing},
        {PipelineBucket::offer, buckets.offer},
        {PipelineBucket::rejected, buckets.rejected},
        {PipelineBucket::failed, buckets.failed},
        {PipelineBucket::ineligible, buckets.ineligible.value_or(0)},
        {PipelineBucket::expired, buckets.expired.value_or(0)},
    };
}

std::optional<PipelineBucket> pipelineBucketFromInt(int value)
{
    // Checked before the cast to an unsigned index: 7 gives expired, while 8 and -1 (the list's
    // "no filter") give none.
    if (value < 0 || value >= int(allPipelineBuckets.size()))
        return std::nullopt;
    return allPipelineBuckets[std::size_t(value)];
}

} // namespace quorvane
