#pragma once

// The eight hiring stages the auto-apply tab counts and filters by, the rule that places an
// application in exactly one of them, and the statistics reply's counts per stage. Pure
// functions, callable from any thread.
//
// The placement rule differs from Application::badgeState() on purpose: the outcome of the
// submission (expired, ineligible, failed) comes before the hiring stage here.

#include "api/APIResponses.h"
#include "api/Application.h"

#include <QList>
#include <QMap>

#include <array>
#include <optional>

namespace quorvane {

// Values are the declaration order; QML sees them as these integers.
enum class PipelineBucket {
    applied,
    screen,
    interview,
    offer,
    rejected,
    failed,
    ineligible,
    expired
};

inline constexpr std::array<PipelineBucket, 8> allPipelineBuckets = {
    PipelineBucket::applied,    PipelineBucket::screen,   PipelineBucket::interview,
    PipelineBucket::offer,      PipelineBucket::rejected, PipelineBucket::failed,
    PipelineBucket::ineligible, PipelineBucket::expired};

using BucketCounts = QMap<PipelineBucket, qint64>;

PipelineBucket pipelineBucket(const Application& application);

// Always all eight entries; an absent "ineligible" or "expired" counts 0.
BucketCounts bucketCountsFromStats(const ApplicationsStats::Buckets& buckets);

// The bucket with that integer value, none when out of range (QML hands plain integers).
std::optional<PipelineBucket> pipelineBucketFromInt(int value);

} // namespace quorvane
