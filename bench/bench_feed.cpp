// A refresh merged into the feed: a first page of 50 (10 new jobs, 40 known ones, 10 held jobs
// gone from it) merged into n held jobs through the list model, pruning included. The list stays
// at n jobs from one iteration to the next. The cost should grow linearly with n.

#include "api/APIService.h"
#include "feed/NotificationViewModel.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "BenchMain.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace quorvane;
using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime benchStart(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

Job makeJob(qint64 id, const QDateTime& createdAt)
{
    Job job;
    job.id = id;
    job.title = u"Senior Software Engineer %1"_s.arg(id);
    job.company = u"Company %1"_s.arg(id % 40);
    job.location = u"Remote"_s;
    job.salary = u"USD 120k - 160k"_s;
    job.url = u"https://careers.example.com/jobs/%1"_s.arg(id);
    job.createdAt = createdAt;
    job.scrapedAt = createdAt;
    job.skills = {u"C++"_s, u"Qt"_s};
    job.skillCount = 4;
    return job;
}

void BM_FeedMerge(benchmark::State& state)
{
    const int held = int(state.range(0));
    ManualClock clock;
    AppEvents events;
    FeedServices services;
    // Nothing here reaches the service.
    services.api = []() -> APIService { std::abort(); };
    services.clock = &clock;
    services.events = &events;
    NotificationViewModel model(services);

    // n jobs, one a minute, newest first; the first merge into an empty list sorts them.
    QList<Job> initial;
    initial.reserve(held);
    for (int i = 0; i < held; ++i)
        initial.append(makeJob(i + 1, benchStart.addSecs(-60LL * i)));
    model.mergeRefreshPage(initial, true);

    qint64 nextId = held + 1;
    QDateTime newest = benchStart;
    for (auto _ : state) {
        // The page: 10 new jobs above everything held, then the top 50 held jobs less every
        // fifth, which the service no longer lists and the prune removes.
        QList<Job> page;
        page.reserve(50);
        for (int i = 10; i >= 1; --i)
            page.append(makeJob(nextId + i - 1, newest.addSecs(60LL * i)));
        const QList<Job>& jobs = model.jobList();
        for (int i = 0; i < 50; ++i) {
            if (i % 5 != 0)
                page.append(jobs.at(i));
        }
        nextId += 10;
        newest = newest.addSecs(600);

        model.mergeRefreshPage(page, true);
        benchmark::DoNotOptimize(model.jobs()->count());
    }
    if (model.jobs()->count() != held)
        state.SkipWithError("the list did not stay at its size");
    state.SetComplexityN(held);
}

} // namespace

BENCHMARK(BM_FeedMerge)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The prune's log line would be written once per iteration.
    QLoggingCategory::setFilterRules(u"quorvane.ViewModel.info=false"_s);
    return quorvane::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
