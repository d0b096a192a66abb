// Reading a feed page: bytes to Jobs (strict decoding, date parsing, location, salary and
// relative-age texts) against the floor of parsing the same bytes into a QJsonDocument.

#include "api/Job.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <random>

using namespace quorvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// Times two readings of one generated reply: BM_FeedDecode goes from bytes to a JobFeedPage and
// asks for the jobs' age texts, BM_RawJsonParse stops at the QJsonDocument. Both get their bytes
// from feedReply before the timed loop starts, with the same seed and job count, so their byte and
// item rates can be compared directly. This fixed time is shared as well: feedReply dates the jobs
// back from it and the decode measures ages against it, so the texts do not depend on the day of
// the run.
const QDateTime benchNow(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);

// A reply shaped like the service's: most jobs a few hours or days old, a tenth older than a
// week (shown as a date), salaries and locations present on most, a few skills each.
QByteArray feedReply(int jobCount)
{
    // The constant seed makes the reply the same on every run. Adding, removing or reordering a
    // pick call shifts the values drawn after it, so timings from before and after such a change
    // are for different bytes.
    std::mt19937 random(20240601);
    // Gives 0 to n - 1. n must be above 0, since the remainder by 0 is undefined.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The calls to pick below repeat the lengths of these tables as plain numbers (6, 6, 3, 10,
    // 5), so a table that gets shorter needs its call changed too, or the index runs past its end.
    static const char* titles[] = {
        "Senior Software Engineer", "Staff Backend Engineer (Go)",    "Product Designer",
        "Data Scientist, Growth",   "Engineering Manager – Platform", "iOS Developer"};
    static const char* companies[] = {"Acme Robotics", "Northwind",       "Globex",
                                      "Initech",       "Umbrella Health", "Soylent Labs"};
    static const char* remoteTypes[] = {"Remote", "Hybrid", "On-site"};
    static const char* skills[] = {"Python", "Go",    "Kubernetes", "React", "PostgreSQL",
                                   "Kotlin", "Figma", "SQL",        "AWS",   "C++"};
    static const char* cities[] = {"San Francisco, CA", "New York, NY", "Berlin, Germany",
                                   "London, UK", "Remote (US)"};

    QJsonArray jobs;
    for (int i = 0; i < jobCount; ++i) {
        // Distinct ids that do not fit a signed 32-bit integer: job 3 gets 4100000111.
        const qint64 id = 4'100'000'000LL + i * 37;
        const int company = pick(6);
        // Ages: 90% within the week, the rest up to a month.
        const qint64 ageSeconds = pick(10) == 0 ? 604800 + pick(2'000'000) : pick(604'800);
        // The milliseconds are added after the age is taken off, so an age of 0 can land up to 999
        // ms after benchNow.
        const QDateTime created = benchNow.addSecs(-ageSeconds).addMSecs(pick(1000));
        // created_at carries six fractional digits, the milliseconds padded with literal zeros: 5
        // ms is written as .005000. The +00:00 is literal text too, and holds only because created
        // is in UTC.
        QJsonObject job{
            {"id"_L1, id},
            {"title"_L1, QString::fromUtf8(titles[pick(6)])},
            {"url"_L1,
             u"https://boards.example.com/%1/jobs/%2?utm_source=alerts"_s
                 .arg(QString::fromLatin1(companies[company]).toLower().replace(u' ', u'-'))
                 .arg(id)},
            {"created_at"_L1, created.toString(u"yyyy-MM-ddTHH:mm:ss.zzz000+00:00"_s)},
            {"company"_L1,
             QJsonObject{
                 {"id"_L1, 900 + company},
                 {"name"_L1, QString::fromLatin1(companies[company])},
                 {"slug"_L1, QString::fromLatin1(companies[company]).toLower()},
                 {"logo_url"_L1, u"https://logos.example.com/%1.png"_s.arg(900 + company)},
             }},
            {"is_not_interested"_L1, false},
            {"is_applied"_L1, pick(8) == 0},
            {"is_apply_supported"_L1, pick(2) == 0},
            {"notification_id"_L1, 77'000'000LL + i},
        };
        if (pick(5) != 0) {
            // In thousands, 80 to 199. The half added to the maximum makes it a fractional JSON
            // number: low 80 with a draw of 0 gives 80000 and 100000.5.
            const int low = 80 + pick(120);
            job.insert("salary_min"_L1, low * 1000);
            if (pick(3) != 0)
                job.insert("salary_max"_L1, (low + 20 + pick(60)) * 1000 + 0.5);
            job.insert("salary_currency"_L1, pick(4) == 0 ? "EUR"_L1 : "USD"_L1);
        }
        if (pick(3) != 0)
            job.insert("display_at"_L1, created.addSecs(600).toString(Qt::ISODate));
        QJsonArray attributes{QJsonObject{{"id"_L1, 1},
                                          {"type"_L1, "seniority"_L1},
                                          {"value"_L1, "senior"_L1},
                                          {"display_value"_L1, "Senior"_L1}}};
        const QString remote = QString::fromLatin1(remoteTypes[pick(3)]);
        attributes.append(QJsonObject{{"id"_L1, 2},
                                      {"type"_L1, "remote_type"_L1},
                                      {"value"_L1, remote.toLower()},
                                      {"display_value"_L1, remote}});
        job.insert("attributes"_L1, attributes);
        if (pick(2) == 0)
            job.insert("location_display"_L1, QString::fromLatin1(cities[pick(5)]));
        const int skillCount = pick(5);
        QJsonArray matched;
        for (int s = 0; s < skillCount; ++s) {
            // Drawn with replacement, so one job can list the same skill twice.
            const int skill = pick(10);
            matched.append(QJsonObject{{"id"_L1, 300 + skill},
                                       {"name"_L1, QString::fromLatin1(skills[skill])}});
        }
        job.insert("matched_skills"_L1, matched);
        // Never below the number of matched skills: 0 to 3 more, so 7 at most.
        job.insert("skill_count"_L1, skillCount + pick(4));
        if (pick(2) == 0)
            job.insert("read_at"_L1, created.addSecs(3600).toString(Qt::ISODateWithMs));
        jobs.append(job);
    }
    const QJsonObject reply{{"jobs"_L1, jobs},
                            {"total"_L1, 5000},
                            {"has_more"_L1, true},
                            {"next_cursor"_L1, "eyJpZCI6NDEwMDAzNjk2M30="_L1}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void BM_FeedDecode(benchmark::State& state)
{
    const QByteArray bytes = feedReply(int(state.range(0)));
    for (auto _ : state) {
        const JobFeedPage page =
            JobFeedPage::fromResponse(decodeJson<JobFeedResponse>(bytes), benchNow);
        // Summing the lengths and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the relativeTime calls, whose cost belongs to the measurement.
        qsizetype textLength = 0;
        for (const Job& job : page.jobs)
            textLength += job.relativeTime(benchNow).size();
        benchmark::DoNotOptimize(textLength);
        benchmark::DoNotOptimize(page.jobs.data());
    }
    // Widened before the multiplication so that the product is computed in 64 bits. Items are
    // jobs: 200 iterations of 1000 jobs count as 200000.
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
    state.SetItemsProcessed(qint64(state.iterations()) * state.range(0));
}

void BM_RawJsonParse(benchmark::State& state)
{
    const QByteArray bytes = feedReply(int(state.range(0)));
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document.isObject());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
    state.SetItemsProcessed(qint64(state.iterations()) * state.range(0));
}

} // namespace

// Keep this argument equal to the one below, or the two results describe replies of different
// sizes.
BENCHMARK(BM_FeedDecode)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawJsonParse)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
