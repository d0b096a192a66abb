#pragma once

// Seed data for local runs of quorvane-fakeservice, so that every screen has something real to
// show: a feed of 320 jobs over the last three weeks from 40 companies (paged by cursor, newest
// first, some read, some not interesting, some applied, most with a push notification id; while
// the program runs a new job appears every 45 to 90 s, see DemoService), three
// resumes, about a hundred applications across every pipeline stage and outcome (the statistics
// follow from them), a user profile, an open survey and the autonomous switch off. Company logos
// are PNG and JPEG logos served by the same program under /logos/ (LogoRoutes). The data are the same on every
// run; only the times move with the clock.

#include "fakeservice/AuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/RestRoutes.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>

#include <memory>

namespace quorvane::test {

// Fills `routes` with the demo data, with times counted back from `now`; the jobs and
// applications have no logos yet.
void seedDemoData(RestRoutes& routes, const QDateTime& now);
// Points the logos of most companies at `origin` + "/logos/<slug>.png" (or ".jpg").
void setDemoLogos(RestRoutes& routes, const QString& origin);

// A job that has just appeared: shown `now` (so at the top of the feed), unread, with the next
// job and notification ids and, when `logoOrigin` is given, its company's logo. It is added to
// `routes.jobs` and returned.
QJsonObject addFreshDemoJob(RestRoutes& routes, const QDateTime& now, const QString& logoOrigin,
                            QRandomGenerator& random);
// The "data" of the socket's "notification" frame for `job`: title, subtitle and body as a
// notification shows them, job_id, notification_id, company_id, company_name, url, sent_at and
// logo_url (when the company has one).
QJsonObject demoJobAnnouncement(const QJsonObject& job, const QDateTime& sentAt);

// The REST routes with the demo data behind them, and the logo routes (LogoRoutes). They accept only ID
// tokens minted by `tokens` that have not run out. Logo addresses are filled in when the first
// request arrives, because only then is the listening port known.
std::shared_ptr<RestRoutes> installDemoRestRoutes(FakeService& service,
                                                  std::shared_ptr<AuthRoutes> tokens);

} // namespace quorvane::test
