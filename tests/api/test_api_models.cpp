/*
 * Checks how decoded service replies become the Job, Application and page values, and how those
 * values give their display texts. Replies from the fixtures, or structs filled by hand, go
 * through the conversion functions together with one fixed conversion time, and the resulting
 * fields are compared. Applications also go to JSON and back, both as objects and as bytes, with
 * the decoding errors checked by kind and path. Each table-driven test takes its rows from the
 * slot of the same name ending in _data. The default locale and the TZ variable are shared by the
 * whole process, so they are set before the first test, and a test that changes them has to put
 * them back.
 */
#include "api/Application.h"
#include "api/DateParsing.h"
#include "api/Job.h"
#include "api/SalaryText.h"

#include "ApiFixtures.h"
#include "JsonTestHelpers.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <ctime>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Passed wherever a conversion asks for the current time. It differs from the dates used in the
// rows, so a field equal to it shows that the fallback for an unparsable date was taken.
const QDateTime conversionTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);

// Dereferences the parse result unchecked, so the text must be one that parseISODate accepts: a
// full date and time with a zone. A bare "2024-05-01" gives no value.
QDateTime utc(const char* text)
{
    return *parseISODate(QString::fromLatin1(text));
}

// "" in a test row means absent.
std::optional<double> amount(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text.toDouble();
}

// Needs a marker of its own, unlike amount, because empty text is a tested value: an empty
// currency or location must reach the conversion as present.
std::optional<QString> optionalText(const QString& text)
{
    if (text == "<absent>"_L1)
        return std::nullopt;
    return text;
}

// Carries three states in one text column: "" is absent, "true" is true and any other text is
// false. A misspelt "True" would therefore count as false.
std::optional<bool> optionalFlag(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text == "true"_L1;
}

// Gives the location, salary and date tests a job whose optional fields are unset, so what each
// test sets is the only cause of its result.
APIJob bareJob()
{
    APIJob job;
    job.id = 1;
    job.title = u"Engineer"_s;
    job.url = QStringLiteral("https://jobs.example.com/1");
    job.created_at = u"2024-05-01T12:00:00Z"_s;
    job.company = CompanyInfo{3, u"Acme"_s, u"acme"_s, std::nullopt};
    return job;
}

// Lets rows hold the expected badge as plain text, which a failed compare can print. The switch
// has no default, so a compiler can warn when a new enumerator isn't handled here.
QString badgeName(ApplicationBadgeState state)
{
    switch (state) {
    case ApplicationBadgeState::applied:
        return u"applied"_s;
    case ApplicationBadgeState::failed:
        return u"failed"_s;
    case ApplicationBadgeState::ineligible:
        return u"ineligible"_s;
    case ApplicationBadgeState::rejected:
        return u"rejected"_s;
    case ApplicationBadgeState::interview:
        return u"interview"_s;
    case ApplicationBadgeState::offer:
        return u"offer"_s;
    }
    // Reached only by a value outside the cases above. The empty name matches no row, so such a
    // badge fails the compare.
    return {};
}

// Sets all the optional fields, with values that are easy to damage on the way through JSON. The
// id is 2^53 + 1, which a double would round to 9007199254740992. The title holds quotes and a
// newline, the company a non-ASCII letter, and the dates have milliseconds.
Application fullApplication()
{
    return Application{
        .id = Q_INT64_C(9007199254740993),
        .jobId = 77,
        .status = u"submitted"_s,
        .jobTitle = u"Engineer \"II\"\n"_s,
        .companyName = u"Acme Ümlaut"_s,
        .companyLogoUrl = QStringLiteral("https://img.example.com/a.png"),
        .jobUrl = QStringLiteral("https://jobs.example.com/77"),
        .salaryMin = 100000.5,
        .salaryMax = 150000.0,
        .salaryCurrency = u"EUR"_s,
        .submittedAt = utc("2024-05-01T12:00:00.123Z"),
        .createdAt = utc("2024-05-01T11:59:00.007Z"),
        .isClosed = false,
        .pipelineStage = u"screen"_s,
        .isIneligible = true,
    };
}

// Leaves every optional field unset. createdAt lies one minute after the start of 2001 in UTC,
// which applicationJsonKeys expects to be written as 60.
Application minimalApplication()
{
    return Application{
        .id = 5,
        .jobId = 6,
        .status = u"queuing"_s,
        .jobTitle = u"Analyst"_s,
        .companyName = u"Beta"_s,
        .createdAt = utc("2001-01-01T00:01:00Z"),
    };
}

// Gives the error kind and the path as one text, for example "keyNotFound id", and empty text when
// the object could be read. Rows that expect success therefore hold "".
QString readOutcome(const QJsonObject& object)
{
    return decodingFailure([&] { (void)Application::fromJson(object); });
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data partner
// once per row. QFETCH finds a column by its name and type, so both must agree with the addColumn
// call.
class ModelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The dates shown by relativeTime follow the default locale and the local zone. Fixing
        // both keeps an expected "May 1" independent of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("TZ", "UTC");
        // Makes the C library read TZ again. Changing the variable alone need not affect local
        // times computed later.
        tzset();
    }

    // Takes a whole reply through decoding and conversion. The first job has its optional data and
    // the second lacks it, so the second half shows the defaults.
    void jobFromFeedReply()
    {
        const JobFeedResponse feed = decodeJson<JobFeedResponse>(bytesOf(feedReply()));
        const Job job = Job::fromAPIJob(feed.jobs[0], conversionTime);
        // The id is above 2^53, so it only survives if decoding and conversion keep it as an
        // integer throughout.
        QCOMPARE(job.id, Q_INT64_C(9007199254740993));
        QCOMPARE(job.title, u"Senior Engineer"_s);
        QCOMPARE(job.company, u"Acme"_s);
        QCOMPARE(job.location, u"Berlin"_s);
        QCOMPARE(job.salary, u"EUR 120k - 150k"_s);
        QCOMPARE(job.url, QStringLiteral("https://jobs.example.com/1"));
        QCOMPARE(job.logo, QStringLiteral("https://img.example.com/a.png"));
        QCOMPARE(job.state, JobState::old);
        QCOMPARE(job.isNotInterested, false);
        QCOMPARE(job.isApplied, true);
        QCOMPARE(job.isApplySupported, true);
        QCOMPARE(job.scrapedAt, utc("2024-05-01T12:00:00.123Z"));
        QCOMPARE(job.createdAt, utc("2024-05-02T08:30:00Z"));
        QCOMPARE(job.notificationId, std::optional<qint64>(4242));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(job.skills, (QStringList{u"C++"_s, u"Qt"_s}));
        QCOMPARE(job.skillCount, 5); // as the service counts, not the names delivered

        const Job bare = Job::fromAPIJob(feed.jobs[1], conversionTime);
        QCOMPARE(bare.location, u"Remote"_s);
        QCOMPARE(bare.salary, u"Salary not listed"_s);
        // A missing logo becomes empty text here, whereas Application keeps its logo address
        // optional.
        QCOMPARE(bare.logo, QString());
        QCOMPARE(bare.state, JobState::unread);
        QVERIFY(!bare.isNotInterested && !bare.isApplied && !bare.isApplySupported);
        QCOMPARE(bare.notificationId, std::nullopt);
        QVERIFY(bare.skills.isEmpty());
        QCOMPARE(bare.skillCount, 0);
        // Without a display date, createdAt takes the value of scrapedAt.
        QCOMPARE(bare.createdAt, bare.scrapedAt);
    }

    // The rows fix an order of precedence: location_display if present, then the display value of
    // the first remote_type attribute, then the word "Remote".
    void jobLocation_data()
    {
        QTest::addColumn<QString>("locationDisplay");
        QTest::addColumn<QStringList>("attributes"); // "type=display value"
        QTest::addColumn<QString>("location");
        QTest::newRow("location_display")
            << "Berlin" << QStringList{"remote_type=Hybrid"} << "Berlin";
        // Presence decides, not content: an empty location_display still hides the attribute, so
        // the location is empty and not "Hybrid".
        QTest::newRow("empty location_display wins")
            << "" << QStringList{"remote_type=Hybrid"} << "";
        QTest::newRow("remote_type after another attribute")
            << "<absent>" << QStringList{"seniority=Senior", "remote_type=Hybrid"} << "Hybrid";
        // With two matching attributes the earlier one is used, so the order in the reply matters.
        QTest::newRow("first remote_type")
            << "<absent>" << QStringList{"remote_type=On-site", "remote_type=Remote"} << "On-site";
        QTest::newRow("no remote_type")
            << "<absent>" << QStringList{"seniority=Senior"} << "Remote";
        QTest::newRow("no attributes") << "<absent>" << QStringList{} << "Remote";
        QTest::newRow("type compared case-sensitively")
            << "<absent>" << QStringList{"Remote_Type=Hybrid"} << "Remote";
    }

    void jobLocation()
    {
        QFETCH(QString, locationDisplay);
        QFETCH(QStringList, attributes);
        QFETCH(QString, location);
        APIJob apiJob = bareJob();
        apiJob.location_display = optionalText(locationDisplay);
        qint64 id = 0;
        for (const QString& attribute : attributes) {
            // Every attribute text needs an equals sign, since parts[1] is read without a check.
            const QStringList parts = attribute.split(u'=');
            // The third member gets a lower-case copy, so a conversion that took it in place of
            // the display value would give "hybrid" and fail against "Hybrid".
            apiJob.attributes.append({++id, parts[0], parts[1].toLower(), parts[1]});
        }
        QCOMPARE(Job::fromAPIJob(apiJob, conversionTime).location, location);
    }

    // For a job the minimum decides: without it the salary counts as not listed, even when a
    // maximum is there. A missing currency is shown as USD. The rules for applications differ, see
    // applicationSalary_data.
    void jobSalary_data()
    {
        QTest::addColumn<QString>("salaryMin");
        QTest::addColumn<QString>("salaryMax");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("salary");
        QTest::newRow("no min, a max") << ""
                                       << "150000"
                                       << "<absent>"
                                       << "Salary not listed";
        QTest::newRow("no bounds") << ""
                                   << ""
                                   << "EUR"
                                   << "Salary not listed";
        QTest::newRow("min only") << "120000"
                                  << ""
                                  << "<absent>"
                                  << "USD 120k+";
        // Both amounts lose their fraction and then their last three digits: 120500.9 becomes
        // 120500 and then 120, and 150999 becomes 150. Rounding would show 151k.
        QTest::newRow("both, truncated") << "120500.9"
                                         << "150999"
                                         << "EUR"
                                         << "EUR 120k - 150k";
        // The bounds are printed as delivered, neither swapped nor dropped. An application with
        // the same bounds would show its minimum alone.
        QTest::newRow("max below min kept in order") << "150000"
                                                     << "100000"
                                                     << "<absent>"
                                                     << "USD 150k - 100k";
        QTest::newRow("999") << "999"
                             << ""
                             << "<absent>"
                             << "USD 0k+";
        // Zero is a present minimum here, so it is printed. An application treats zero as no
        // bound.
        QTest::newRow("zero") << "0"
                              << ""
                              << "<absent>"
                              << "USD 0k+";
        // 120999.9 is cut to 120999 and then to 120. Rounding at either step would give 121k.
        QTest::newRow("whole part first") << "120999.9"
                                          << ""
                                          << "<absent>"
                                          << "USD 120k+";
        // Division goes toward zero: -1500 gives -1, where rounding down would give -2.
        QTest::newRow("negative") << "-1500"
                                  << ""
                                  << "<absent>"
                                  << "USD -1k+";
        // Only an absent currency becomes USD. An empty one is used as it is, which leaves the
        // text starting with the separating space.
        QTest::newRow("empty currency kept") << "120000"
                                             << ""
                                             << ""
                                             << " 120k+";
        // The amount is clamped to the qint64 range before the division: 9223372036854775807 /
        // 1000 gives 9223372036854775. formatThousands divides first and so ends at a larger
        // number.
        QTest::newRow("huge min clamped") << "1e30"
                                          << ""
                                          << "<absent>"
                                          << "USD 9223372036854775k+";
        QTest::newRow("huge negative clamped") << "-1e30"
                                               << "2e19"
                                               << "<absent>"
                                               << "USD -9223372036854775k - 9223372036854775k";
        // 2^63 is the smallest double above the qint64 range. Casting it without a clamp would be
        // undefined behaviour.
        QTest::newRow("exactly 2^63") << "9223372036854775808"
                                      << ""
                                      << "<absent>"
                                      << "USD 9223372036854775k+";
    }

    void jobSalary()
    {
        QFETCH(QString, salaryMin);
        QFETCH(QString, salaryMax);
        QFETCH(QString, currency);
        QFETCH(QString, salary);
        APIJob apiJob = bareJob();
        apiJob.salary_min = amount(salaryMin);
        apiJob.salary_max = amount(salaryMax);
        apiJob.salary_currency = optionalText(currency);
        QCOMPARE(Job::fromAPIJob(apiJob, conversionTime).salary, salary);
    }

    // Any read_at that is present and not null makes the job old, even empty text or text that is
    // no date, so the value must not be parsed to decide this.
    void jobState_data()
    {
        QTest::addColumn<QString>("readAt"); // JSON value or <absent>
        QTest::addColumn<JobState>("state");
        QTest::newRow("absent") << "<absent>" << JobState::unread;
        QTest::newRow("null") << "null" << JobState::unread;
        QTest::newRow("empty text") << "\"\"" << JobState::old;
        QTest::newRow("a date") << "\"2024-05-03T00:00:00Z\"" << JobState::old;
        QTest::newRow("not a date") << "\"yesterday\"" << JobState::old;
    }

    void jobState()
    {
        QFETCH(QString, readAt);
        QFETCH(JobState, state);
        // Edits the reply itself and not the decoded struct, because the difference between a
        // missing key and null exists only in the JSON.
        const QJsonObject reply = edited(feedReply(), u"jobs.0.read_at"_s, readAt);
        const JobFeedResponse feed = decodeJson<JobFeedResponse>(bytesOf(reply));
        QCOMPARE(Job::fromAPIJob(feed.jobs[0], conversionTime).state, state);
    }

    // "<now>" stands for the conversion time, "<scraped>" for the job's scrapedAt.
    void jobDates_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("displayAt");
        QTest::addColumn<QString>("scrapedAtIs");
        QTest::addColumn<QString>("createdAtIs");
        QTest::newRow("both parse") << "2024-05-01T12:00:00.123Z"
                                    << "2024-05-02T00:00:00Z"
                                    << "2024-05-01T12:00:00.123Z"
                                    << "2024-05-02T00:00:00Z";
        // The fallback for createdAt is the job's scrapedAt, not the conversion time.
        QTest::newRow("no display_at") << "2024-05-01T12:00:00Z"
                                       << "<absent>"
                                       << "2024-05-01T12:00:00Z"
                                       << "<scraped>";
        // A date without a time is rejected by the parser, so this display_at counts as missing.
        QTest::newRow("display_at unparsable") << "2024-05-01T12:00:00Z"
                                               << "2024-05-02"
                                               << "2024-05-01T12:00:00Z"
                                               << "<scraped>";
        // Both fallbacks in a row: scrapedAt becomes the conversion time, and createdAt then
        // copies it.
        QTest::newRow("created_at date only") << "2024-05-01"
                                              << "<absent>"
                                              << "<now>"
                                              << "<scraped>";
        // The two dates are handled separately, so a bad created_at doesn't spoil a good
        // display_at. Midnight at +02:00 is 22:00 UTC on the previous day.
        QTest::newRow("created_at unparsable, display_at parses") << "garbage"
                                                                  << "2024-05-02T00:00:00+02:00"
                                                                  << "<now>"
                                                                  << "2024-05-01T22:00:00Z";
    }

    // The field names cross over in the conversion: the reply's created_at fills scrapedAt, and
    // its display_at fills createdAt.
    void jobDates()
    {
        QFETCH(QString, createdAt);
        QFETCH(QString, displayAt);
        QFETCH(QString, scrapedAtIs);
        QFETCH(QString, createdAtIs);
        APIJob apiJob = bareJob();
        apiJob.created_at = createdAt;
        apiJob.display_at = optionalText(displayAt);
        const Job job = Job::fromAPIJob(apiJob, conversionTime);
        // An expected date other than the marker is dereferenced without a check, so it has to be
        // one that parses.
        QCOMPARE(job.scrapedAt,
                 scrapedAtIs == "<now>"_L1 ? conversionTime : *parseISODate(scrapedAtIs));
        QCOMPARE(job.createdAt,
                 createdAtIs == "<scraped>"_L1 ? job.scrapedAt : *parseISODate(createdAtIs));
    }

    // The unit changes at 60 seconds, one hour, one day and seven days, and each count is cut down
    // to whole units. The rows sit on both sides of each limit: 3599 seconds is still "59m", while
    // 3600 is "1h".
    void relativeTime_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 s") << Q_INT64_C(0) << "now";
        QTest::newRow("59 s") << Q_INT64_C(59'000) << "now";
        // Milliseconds must not round up into the next unit, or this row would show "1m".
        QTest::newRow("59.999 s") << Q_INT64_C(59'999) << "now";
        QTest::newRow("60 s") << Q_INT64_C(60'000) << "1m";
        QTest::newRow("3599 s") << Q_INT64_C(3'599'000) << "59m";
        QTest::newRow("3600 s") << Q_INT64_C(3'600'000) << "1h";
        QTest::newRow("86399 s") << Q_INT64_C(86'399'000) << "23h";
        QTest::newRow("86400 s") << Q_INT64_C(86'400'000) << "1d";
        QTest::newRow("604799 s") << Q_INT64_C(604'799'000) << "6d";
        // From seven days on, the text is the day of the job itself and no longer the elapsed
        // time. No year is added, so the next row shows the same text after 365 days.
        QTest::newRow("604800 s") << Q_INT64_C(604'800'000) << "May 1";
        QTest::newRow("a year") << Q_INT64_C(31'536'000'000) << "May 1";
        // A creation time ahead of the clock gives a negative elapsed time, which is shown as
        // "now" and never as a negative count.
        QTest::newRow("half a second ahead") << Q_INT64_C(-500) << "now";
        QTest::newRow("an hour ahead") << Q_INT64_C(-3'600'000) << "now";
    }

    void relativeTime()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        Job job;
        job.createdAt = utc("2024-05-01T12:00:00Z");
        QCOMPARE(job.relativeTime(job.createdAt.addMSecs(elapsedMs)), text);
    }

    void relativeTimeDateUsesLocaleAndZone_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_US, UTC") << "en_US" << QByteArray("UTC") << "May 1";
        // The job is dated 20:00 UTC on May 1, which is 05:00 on May 2 in Tokyo, nine hours ahead.
        // The row fails if the day is taken in UTC.
        QTest::newRow("en_US, Tokyo: already the next day")
            << "en_US" << QByteArray("Asia/Tokyo") << "May 2";
        // The month name comes from the locale, but the order of month and day stays fixed, hence
        // "Mai 1".
        QTest::newRow("de_DE, UTC") << "de_DE" << QByteArray("UTC") << "Mai 1";
    }

    void relativeTimeDateUsesLocaleAndZone()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        qputenv("TZ", zone);
        tzset();
        Job job;
        job.createdAt = utc("2024-05-01T20:00:00Z");
        // Thirty days is past the seven-day limit, so a date is shown. The text is stored now,
        // while the row's locale and zone are still set.
        const QString shown = job.relativeTime(job.createdAt.addDays(30));
        // Put back before the compare, since a failed QCOMPARE returns from the slot at once and
        // would leave the row's settings in place for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("TZ", "UTC");
        tzset();
        QCOMPARE(shown, text);
    }

    // Covers what the page adds around the jobs: their order, the flag for more pages and the
    // cursor, which is passed on unchanged with its plus sign.
    void feedPage()
    {
        QJsonObject reply = feedReply();
        JobFeedPage page =
            JobFeedPage::fromResponse(decodeJson<JobFeedResponse>(bytesOf(reply)), conversionTime);
        QCOMPARE(page.jobs.size(), 2);
        QCOMPARE(page.jobs[0].id, Q_INT64_C(9007199254740993));
        QCOMPARE(page.jobs[1].id, 2);
        QCOMPARE(page.hasMore, true);
        QCOMPARE(page.nextCursor, std::optional(u"abc+def"_s));

        // Without these two keys the reply still decodes, and the page reports no further pages
        // and no cursor.
        reply.remove("has_more"_L1);
        reply.remove("next_cursor"_L1);
        page =
            JobFeedPage::fromResponse(decodeJson<JobFeedResponse>(bytesOf(reply)), conversionTime);
        QCOMPARE(page.hasMore, false);
        QCOMPARE(page.nextCursor, std::nullopt);
    }

    // Compares the first application as a whole value, so a field converted wrongly shows up
    // without a line of its own.
    void applicationFromReply()
    {
        const ApplicationsResponse reply =
            decodeJson<ApplicationsResponse>(bytesOf(applicationsReply()));
        const ApplicationListPage page = ApplicationListPage::fromResponse(reply, conversionTime);
        // The total comes from the reply and may be larger than the page: here 120, with two
        // applications delivered.
        QCOMPARE(page.total, 120);
        QCOMPARE(page.applications.size(), 2);
        QCOMPARE(page.applications[0], (Application{
                                           .id = 1,
                                           .jobId = 10,
                                           .status = u"submitted"_s,
                                           .jobTitle = u"Engineer"_s,
                                           .companyName = u"Acme"_s,
                                           .companyLogoUrl = QStringLiteral("https://img/a.png"),
                                           .jobUrl = QStringLiteral("https://jobs/10"),
                                           .salaryMin = 100000.5,
                                           .salaryMax = 150000.0,
                                           .salaryCurrency = u"GBP"_s,
                                           .submittedAt = utc("2024-05-01T12:00:00Z"),
                                           .createdAt = utc("2024-05-01T11:00:00.5Z"),
                                           .isClosed = false,
                                           .pipelineStage = u"screen"_s,
                                           .isIneligible = true,
                                       }));
        const Application& bare = page.applications[1];
        // Absent fields must stay absent and not turn into zero, empty text or false. An unset
        // isClosed is a different value from false.
        QVERIFY(!bare.companyLogoUrl && !bare.jobUrl && !bare.salaryMin && !bare.salaryMax);
        QVERIFY(!bare.salaryCurrency && !bare.submittedAt && !bare.isClosed);
        QVERIFY(!bare.pipelineStage && !bare.isIneligible);
    }

    // The two dates fail differently. An unparsable submitted_at is dropped, while created_at
    // falls back to the conversion time, because an application must have a creation date.
    void applicationDates_data()
    {
        QTest::addColumn<QString>("submittedAt");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("submittedAtIs"); // "<absent>" or a date
        QTest::addColumn<QString>("createdAtIs");   // "<now>" or a date
        QTest::newRow("both parse") << "2024-05-01T12:00:00Z"
                                    << "2024-05-01T11:00:00.250Z"
                                    << "2024-05-01T12:00:00Z"
                                    << "2024-05-01T11:00:00.250Z";
        QTest::newRow("submitted_at absent") << "<absent>"
                                             << "2024-05-01T11:00:00Z"
                                             << "<absent>"
                                             << "2024-05-01T11:00:00Z";
        // A space in place of the T isn't accepted, so the date counts as absent.
        QTest::newRow("submitted_at unparsable") << "2024-05-01 12:00"
                                                 << "2024-05-01T11:00:00Z"
                                                 << "<absent>"
                                                 << "2024-05-01T11:00:00Z";
        // A time without a zone is rejected and not taken as local time or UTC.
        QTest::newRow("created_at without zone") << "<absent>"
                                                 << "2024-05-01T11:00:00"
                                                 << "<absent>"
                                                 << "<now>";
    }

    void applicationDates()
    {
        QFETCH(QString, submittedAt);
        QFETCH(QString, createdAt);
        QFETCH(QString, submittedAtIs);
        QFETCH(QString, createdAtIs);
        APIApplication apiApplication;
        apiApplication.submitted_at = optionalText(submittedAt);
        apiApplication.created_at = createdAt;
        const Application application =
            Application::fromAPIApplication(apiApplication, conversionTime);
        // Here the optional results are compared directly. An expected text that doesn't parse
        // would silently mean absent, so its spelling matters.
        QCOMPARE(application.submittedAt,
                 submittedAtIs == "<absent>"_L1 ? std::nullopt : parseISODate(submittedAtIs));
        QCOMPARE(application.createdAt,
                 createdAtIs == "<now>"_L1 ? conversionTime : *parseISODate(createdAtIs));
    }

    // The rows fix the order of the checks. The stages for offer and interview come first, then a
    // rejected stage or a closed application, then a submitted or confirmed status, then
    // ineligible, then the failing statuses. Whatever is left counts as applied. Moving a check
    // changes the badge of applications that match several of them.
    void badge_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stage"); // <absent> for none
        QTest::addColumn<QString>("isClosed");
        QTest::addColumn<QString>("isIneligible");
        QTest::addColumn<QString>("badge");
        QTest::newRow("offer even when closed") << "submitted"
                                                << "offer"
                                                << "true"
                                                << ""
                                                << "offer";
        QTest::newRow("interviewing") << "failed"
                                      << "interviewing"
                                      << ""
                                      << ""
                                      << "interview";
        // The stage "screen" has no badge of its own, so the closed flag decides, ahead of the
        // submitted status.
        QTest::newRow("other stage, closed") << "submitted"
                                             << "screen"
                                             << "true"
                                             << ""
                                             << "rejected";
        QTest::newRow("stage rejected") << "submitted"
                                        << "rejected"
                                        << "false"
                                        << ""
                                        << "rejected";
        QTest::newRow("no stage, closed") << "submitted"
                                          << "<absent>"
                                          << "true"
                                          << ""
                                          << "rejected";
        QTest::newRow("no stage, not closed") << "submitted"
                                              << "<absent>"
                                              << "false"
                                              << ""
                                              << "applied";
        // Neither the stage nor the closed flag decides here, so the status is looked at and gives
        // the failed badge.
        QTest::newRow("other stage falls through") << "timeout"
                                                   << "screen"
                                                   << "false"
                                                   << ""
                                                   << "failed";
        // Ineligible only counts for applications that weren't submitted. With the two checks
        // swapped, this row would give the ineligible badge.
        QTest::newRow("submitted beats ineligible") << "submitted"
                                                    << "<absent>"
                                                    << ""
                                                    << "true"
                                                    << "applied";
        QTest::newRow("confirmed") << "confirmed"
                                   << "<absent>"
                                   << ""
                                   << "true"
                                   << "applied";
        // Both badges would fit, and ineligible has to be checked before the failing statuses to
        // win.
        QTest::newRow("failed and ineligible") << "failed"
                                               << "<absent>"
                                               << ""
                                               << "true"
                                               << "ineligible";
        QTest::newRow("ineligible false") << "failed"
                                          << "<absent>"
                                          << ""
                                          << "false"
                                          << "failed";
        QTest::newRow("timeout") << "timeout"
                                 << "<absent>"
                                 << ""
                                 << ""
                                 << "failed";
        QTest::newRow("expired") << "expired"
                                 << "<absent>"
                                 << ""
                                 << ""
                                 << "failed";
        // A status without a rule of its own ends as applied, not as failed.
        QTest::newRow("skipped") << "skipped"
                                 << "<absent>"
                                 << ""
                                 << ""
                                 << "applied";
        QTest::newRow("stage compared case-sensitively") << "submitted"
                                                         << "Offer"
                                                         << ""
                                                         << ""
                                                         << "applied";
        // With its capital letter the status matches no rule and gets the final default. Ignoring
        // case would give the failed badge.
        QTest::newRow("status compared case-sensitively") << "Failed"
                                                          << "<absent>"
                                                          << ""
                                                          << ""
                                                          << "applied";
    }

    void badge()
    {
        QFETCH(QString, status);
        QFETCH(QString, stage);
        QFETCH(QString, isClosed);
        QFETCH(QString, isIneligible);
        QFETCH(QString, badge);
        // The minimal application has no stage and no flags, so the row's values alone decide the
        // badge.
        Application application = minimalApplication();
        application.status = status;
        application.pipelineStage = optionalText(stage);
        application.isClosed = optionalFlag(isClosed);
        application.isIneligible = optionalFlag(isIneligible);
        QCOMPARE(badgeName(application.badgeState()), badge);
    }

    // Unlike for jobs, a bound of zero or less counts as missing, a maximum can stand alone, and a
    // range appears only when the maximum is above the minimum. With no usable bound there is no
    // text at all.
    void applicationSalary_data()
    {
        QTest::addColumn<QString>("salaryMin");
        QTest::addColumn<QString>("salaryMax");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text"); // <absent> for none
        QTest::newRow("range") << "120000"
                               << "150000"
                               << "<absent>"
                               << "USD 120k - 150k";
        // Equal bounds are no range, so this is shown like a minimum alone, with the plus sign.
        QTest::newRow("equal bounds") << "100000"
                                      << "100000"
                                      << "<absent>"
                                      << "USD 100k+";
        // The zero minimum is ignored and the maximum stands alone. It has no plus sign, since
        // that marks an open upper end.
        QTest::newRow("min 0, max") << "0"
                                    << "150000"
                                    << "<absent>"
                                    << "USD 150k";
        QTest::newRow("no min, max") << ""
                                     << "150000"
                                     << "GBP"
                                     << "GBP 150k";
        // A maximum below the minimum is dropped, where a job would print both.
        QTest::newRow("max below min") << "120000"
                                       << "90000"
                                       << "<absent>"
                                       << "USD 120k+";
        QTest::newRow("max 0") << "120000"
                               << "0"
                               << "<absent>"
                               << "USD 120k+";
        QTest::newRow("both 0") << "0"
                                << "0"
                                << "<absent>"
                                << "<absent>";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "<absent>"
                                 << "<absent>";
        QTest::newRow("negative min") << "-5"
                                      << ""
                                      << "<absent>"
                                      << "<absent>";
        QTest::newRow("negative both") << "-5"
                                       << "-1"
                                       << "<absent>"
                                       << "<absent>";
        QTest::newRow("fractions") << "120500.9"
                                   << "150999.9"
                                   << "EUR"
                                   << "EUR 120k - 150k";
        // Whether a bound counts is decided on the full amount: 999 is above zero and is kept,
        // although its thousands come out as 0.
        QTest::newRow("under a thousand") << "999"
                                          << ""
                                          << "<absent>"
                                          << "USD 0k+";
        // Division comes before the clamp here: 1e30 / 1000 is 1e27, still too large, so the whole
        // qint64 maximum is printed. The job text clamps first and has three digits fewer.
        QTest::newRow("huge clamped") << "1e30"
                                      << ""
                                      << "<absent>"
                                      << "USD 9223372036854775807k+";
    }

    void applicationSalary()
    {
        QFETCH(QString, salaryMin);
        QFETCH(QString, salaryMax);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        Application application = minimalApplication();
        application.salaryMin = amount(salaryMin);
        application.salaryMax = amount(salaryMax);
        application.salaryCurrency = optionalText(currency);
        QCOMPARE(application.salaryText(), optionalText(text));
    }

    void thousands_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("120500") << 120500.0 << "120k";
        QTest::newRow("999") << 999.0 << "0k";
        QTest::newRow("1000") << 1000.0 << "1k";
        QTest::newRow("-1500") << -1500.0 << "-1k";
        // 1e22 / 1000 is 1e19, still above the qint64 maximum of about 9.22e18, so the quotient is
        // clamped.
        QTest::newRow("1e22 clamped") << 1e22 << "9223372036854775807k";
        QTest::newRow("-1e22 clamped") << -1e22 << "-9223372036854775808k";
        // Not a number compares false with any limit, so a range check alone wouldn't catch it,
        // and casting it to an integer is undefined. The expected result is zero.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0k";
    }

    void thousands()
    {
        // This local variable hides the helper function of the same name within the slot.
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(formatThousands(amount), text);
    }

    void truncation_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("toward zero") << 120999.9 << Q_INT64_C(120999);
        QTest::newRow("negative toward zero") << -1.9 << Q_INT64_C(-1);
        // Doubles of this size are 1024 apart, so this value, 2^63 - 1024, is the last one below
        // the limit. It must come through exact and not be clamped.
        QTest::newRow("largest below 2^63")
            << 9223372036854774784.0 << Q_INT64_C(9223372036854774784);
        // The qint64 maximum has no exact double and rounds up to 2^63. A check that only clamps
        // amounts greater than that rounded maximum would let this value through to the cast.
        QTest::newRow("2^63") << 9223372036854775808.0 << std::numeric_limits<qint64>::max();
        // The lower limit, by contrast, is exactly a double and also a valid qint64.
        QTest::newRow("-2^63") << -9223372036854775808.0 << std::numeric_limits<qint64>::min();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity()
                                  << std::numeric_limits<qint64>::max();
        QTest::newRow("minus infinity")
            << -std::numeric_limits<double>::infinity() << std::numeric_limits<qint64>::min();
    }

    void truncation()
    {
        QFETCH(double, amount);
        QFETCH(qint64, whole);
        QCOMPARE(truncateToInt64(amount), whole);
    }

    void applicationJsonRoundTrip_data()
    {
        QTest::addColumn<Application>("application");
        QTest::newRow("every field") << fullApplication();
        QTest::newRow("required fields only") << minimalApplication();
        Application farDates = fullApplication();
        // In UTC this lies five hours before the written year begins. The next date, at -12:00,
        // falls on the first day of the year 10000. Reading must accept both, or an application
        // could be stored and then not be read back.
        farDates.submittedAt = utc("0000-01-01T00:00:00+05:00");
        farDates.createdAt = utc("9999-12-31T23:59:59.999-12:00");
        QTest::newRow("dates at the ends of what parses") << farDates;
    }

    void applicationJsonRoundTrip()
    {
        QFETCH(Application, application);
        const QJsonObject object = application.toJson();
        QCOMPARE(Application::fromJson(object), application);
        // Through bytes too, as the cache stores it.
        const QList<Application> list{application, application};
        // Uses the same application twice, so the list must keep duplicates as well as the order
        // and the values.
        QCOMPARE(decodeApplications(encodeApplications(list)), list);
    }

    void applicationJsonKeys()
    {
        const QJsonObject full = fullApplication().toJson();
        // One key for each field that fullApplication sets. A new field in the JSON means changing
        // this count and the fixture together.
        QCOMPARE(full.keys().size(), 15);
        QCOMPARE(full.value("id"_L1).toInteger(), Q_INT64_C(9007199254740993));
        QCOMPARE(full.value("jobId"_L1).toInteger(), 77);
        QCOMPARE(full.value("salaryMin"_L1).toDouble(), 100000.5);
        QCOMPARE(full.value("isClosed"_L1), QJsonValue(false));
        // Dates are stored as seconds since the start of 2001 in UTC, with milliseconds as the
        // fraction. This one is 8521 days and 12 hours later: 8521 * 86400 + 43200 = 736257600,
        // plus 0.123.
        QCOMPARE(full.value("submittedAt"_L1).toDouble(), 736257600.123);

        const QJsonObject minimal = minimalApplication().toJson();
        QStringList keys = minimal.keys();
        // Sorted so that the compare depends on the set of keys and not on their order.
        keys.sort();
        QCOMPARE(keys, (QStringList{u"companyName"_s, u"createdAt"_s, u"id"_s, u"jobId"_s,
                                    u"jobTitle"_s, u"status"_s}));
        QCOMPARE(minimal.value("createdAt"_L1), QJsonValue(60.0));
        // Unset fields leave their key out. Searching the bytes also shows that none is written as
        // null.
        QCOMPARE(bytesOf(minimal).contains("null"), false);
    }

    // Each row changes one key of a full application. The outcome is the error kind and path, or
    // empty where reading must succeed.
    void applicationJsonReading_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");
        // The required keys. A missing key and a null value must be reported as different errors,
        // so each key gets two rows.
        for (const char* key : {"id", "jobId", "status", "jobTitle", "companyName", "createdAt"}) {
            QTest::addRow("without %s", key) << key << "<absent>" << u"keyNotFound "_s + key;
            QTest::addRow("%s null", key) << key << "null" << u"valueNotFound "_s + key;
        }
        QTest::newRow("id a text") << "id"
                                   << "\"5\""
                                   << "typeMismatch id";
        // A fraction is still a JSON number, so the type is right and the value is what gets
        // rejected. It must not be cut to 6.
        QTest::newRow("jobId fractional") << "jobId"
                                          << "6.5"
                                          << "dataCorrupted jobId";
        QTest::newRow("status a number") << "status"
                                         << "1"
                                         << "typeMismatch status";
        QTest::newRow("createdAt a text") << "createdAt"
                                          << "\"2024-05-01T12:00:00Z\""
                                          << "typeMismatch createdAt";
        // The number is valid as a double but far outside the seconds that a date can hold, so it
        // has to be rejected before it is converted.
        QTest::newRow("createdAt out of range") << "createdAt"
                                                << "1e300"
                                                << "dataCorrupted createdAt";
        // For an optional key, null means the same as a missing key.
        QTest::newRow("submittedAt null") << "submittedAt"
                                          << "null"
                                          << "";
        // Optional doesn't mean lenient: a value of the wrong type is an error and isn't read as
        // absent. An unparsable submitted_at from the service, by contrast, is dropped.
        QTest::newRow("submittedAt a text") << "submittedAt"
                                            << "\"yesterday\""
                                            << "typeMismatch submittedAt";
        QTest::newRow("submittedAt out of range") << "submittedAt"
                                                  << "-1e300"
                                                  << "dataCorrupted submittedAt";
        QTest::newRow("isClosed null") << "isClosed"
                                       << "null"
                                       << "";
        // Only a JSON boolean counts, so 0 isn't taken as false.
        QTest::newRow("isClosed a number") << "isClosed"
                                           << "0"
                                           << "typeMismatch isClosed";
        QTest::newRow("salaryMax a text") << "salaryMax"
                                          << "\"1\""
                                          << "typeMismatch salaryMax";
        QTest::newRow("pipelineStage null") << "pipelineStage"
                                            << "null"
                                            << "";
        // Extra keys are ignored, so data with keys this code doesn't know can still be read.
        QTest::newRow("unknown key") << "job_id"
                                     << "\"x\""
                                     << "";
        // A whole number without a decimal point must be accepted as a date too.
        QTest::newRow("createdAt integral") << "createdAt"
                                            << "60"
                                            << "";
    }

    void applicationJsonReading()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        QCOMPARE(readOutcome(edited(fullApplication().toJson(), path, value)), outcome);
    }

    void applicationListReading()
    {
        QJsonArray list = applicationsToJson({fullApplication(), minimalApplication()});
        QCOMPARE(applicationsFromJson(list).size(), 2);

        QJsonObject broken = list.at(1).toObject();
        broken.remove("createdAt"_L1);
        // The object taken from the array is a copy, so the change has no effect until it is
        // written back.
        list[1] = broken;
        try {
            (void)applicationsFromJson(list);
            // Reached only if nothing was thrown. One broken element must fail the whole list and
            // not be skipped.
            QFAIL("read a list with a broken element");
        } catch (const DecodingError& error) {
            QCOMPARE(error.kind(), DecodingError::Kind::keyNotFound);
            // The path starts with the index of the element, counted from zero, so the error tells
            // which application was broken.
            QCOMPARE(error.path(), u"[1].createdAt"_s);
        }

        // Turns both outcomes into text, so that bytes which can be read and bytes which can't are
        // checked in the same way.
        const auto kindOf = [](const QByteArray& bytes) {
            try {
                (void)decodeApplications(bytes);
                return u"read"_s;
            } catch (const DecodingError& error) {
                return DecodingError::kindName(error.kind());
            }
        };
        QCOMPARE(kindOf("[]"), u"read"_s);
        QCOMPARE(kindOf("{}"), u"typeMismatch"_s);
        // A null element is reported as a missing value, while a number in its place is a wrong
        // type.
        QCOMPARE(kindOf("[null]"), u"valueNotFound"_s);
        QCOMPARE(kindOf("[1]"), u"typeMismatch"_s);
        QCOMPARE(kindOf("not json"), u"malformedJson"_s);
        // Empty bytes aren't an empty list: they are malformed JSON, and the caller gets an error.
        QCOMPARE(kindOf(QByteArray()), u"malformedJson"_s);
    }
};

// Runs with a QCoreApplication, so no display is needed. The include below it brings in the
// generated code that Q_OBJECT requires for a class defined in a source file.
QTEST_GUILESS_MAIN(ModelsTest)
#include "test_api_models.moc"
