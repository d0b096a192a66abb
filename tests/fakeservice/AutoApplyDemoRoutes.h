#pragma once

// The auto-apply part of the demo: applications in the states the random demo set may miss
// (queued, pending, "OK", "applied", an unknown in-progress status, each hiring stage), so that
// every stage and every status capsule of the tab shows in a local run, and a scripted failure
// of the autonomous switch.
//
//   addAutoApplyDemoApplications(demo.rest(), QDateTime::currentDateTimeUtc());
//   failNextAutonomousToggles(demo.service(), 1);   // the next press answers 503

#include "fakeservice/FakeService.h"
#include "fakeservice/RestRoutes.h"

#include <QDateTime>

namespace quorvane::test {

// Adds the applications (copies of held ones with new ids, other states and recent times) and
// keeps the list newest first. Needs at least one application held to copy from.
void addAutoApplyDemoApplications(RestRoutes& routes, const QDateTime& now);

// The next `count` requests to the switch fail with 503 and change nothing.
void failNextAutonomousToggles(FakeService& service, int count);

} // namespace quorvane::test
