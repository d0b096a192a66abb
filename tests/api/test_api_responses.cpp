#include "api/APIResponses.h"

#include "ApiFixtures.h"
#include "JsonTestHelpers.h"

#include <QTest>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::Literals::StringLiterals;

class ResponsesTest : public QObject {
    Q_OBJECT
private slots:
    void feedReadsEveryField()
    {
        const JobFeedResponse feed = decodeJson<JobFeedResponse>(bytesOf(feedReply()));
        QCOMPARE(feed.jobs.size(), 2);
        QCOMPARE(feed.total, std::optional<qint64>(2));
        QCOMPARE(feed.has_more, std::optional(true));
        QCOMPARE(feed.next_cursor, std::optional(u"abc+def"_s));

        const APIJob& job = feed.jobs[0];
        QCOMPARE(job.id, Q_INT64_C(9007199254740993)); // above 2^53: kept exact
        QCOMPARE(job.title, u"Senior Engineer"_s);
        QCOMPARE(job.url, QStringLiteral("https://jobs.example.com/1"));
        QCOMPARE(job.salary_min, std::optional(120000.0));
        QCOMPARE(job.salary_max, std::optional(150000.5));
        QCOMPARE(job.salary_currency, std::optional(u"EUR"_s));
        QCOMPARE(job.created_at, u"2024-05-01T12:00:00.123Z"_s);
        QCOMPARE(job.display_at, std::optional(u"2024-05-02T08:30:00Z"_s));
        QCOMPARE(job.company, (CompanyInfo{7, u"Acme"_s, u"acme"_s,
                                           QStringLiteral("https://img.example.com/a.png")}));
        QCOMPARE(job.attributes.size(), 2);
        QCOMPARE(job.attributes[1], (JobAttribute{2, u"remote_type"_s, u"hybrid"_s, u"Hybrid"_s}));
        QVERIFY(job.matched_skills.has_value());
        QCOMPARE(*job.matched_skills, (QList<APISkill>{{11, u"C++"_s}, {12, u"Qt"_s}}));
        QCOMPARE(job.skill_count, std::optional<qint64>(5));
        QCOMPARE(job.location_display, std::optional(u"Berlin"_s));
        QCOMPARE(job.notification_id, std::optional<qint64>(4242));
        QCOMPARE(job.read_at, std::optional(u"2024-05-03T00:00:00Z"_s));
        QCOMPARE(job.is_not_interested, std::optional(false));
        QCOMPARE(job.is_applied, std::optional(true));
        QCOMPARE(job.is_apply_supported, std::optional(true));
    }

    void feedOptionalFieldsReadAsAbsent()
    {
        const JobFeedResponse feed = decodeJson<JobFeedResponse>(bytesOf(feedReply()));
        const APIJob& job = feed.jobs[1];
        QVERIFY(!job.salary_min && !job.salary_max && !job.salary_currency);
        QVERIFY(!job.display_at);
        QVERIFY(!job.company.logo_url);
        QVERIFY(job.attributes.isEmpty());
        QVERIFY(!job.matched_skills && !job.skill_count);
        QVERIFY(!job.location_display && !job.notification_id && !job.read_at);
        QVERIFY(!job.is_not_interested && !job.is_applied && !job.is_apply_supported);

        const QJsonObject bare{{"jobs"_L1, QJsonArray()}};
        const JobFeedResponse empty = decodeJson<JobFeedResponse>(bytesOf(bare));
        QVERIFY(empty.jobs.isEmpty());
        QVERIFY(!empty.total && !empty.has_more && !empty.next_cursor);
    }

    // One change to the valid reply and what reading it gives: "" when it still reads, else the
    // failure's kind and key path.
    void feedFieldRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("attributes absent") << "jobs.1.attributes"
                                           << "<absent>"
                                           << "keyNotFound jobs[1].attributes";
        QTest::newRow("attributes null") << "jobs.1.attributes"
                                         << "null"
                                         << "valueNotFound jobs[1].attributes";
        QTest::newRow("attributes empty") << "jobs.0.attributes"
                                          << "[]"
                                          << "";
        QTest::newRow("attributes an object") << "jobs.1.attributes"
                                              << "{}"
                                              << "typeMismatch jobs[1].attributes";
        QTest::newRow("attribute element null") << "jobs.0.attributes.1"
                                                << "null"
                                                << "valueNotFound jobs[0].attributes[1]";
        QTest::newRow("attribute element a text") << "jobs.0.attributes.0"
                                                  << "\"remote\""
                                                  << "typeMismatch jobs[0].attributes[0]";
        QTest::newRow("attribute without display_value")
            << "jobs.0.attributes.1.display_value"
            << "<absent>"
            << "keyNotFound jobs[0].attributes[1].display_value";
        QTest::newRow("attribute id fractional") << "jobs.0.attributes.0.id"
                                                 << "1.5"
                                                 << "dataCorrupted jobs[0].attributes[0].id";
        QTest::newRow("matched_skills null") << "jobs.0.matched_skills"
                                             << "null"
                                             << "";
        QTest::newRow("matched_skills absent") << "jobs.0.matched_skills"
                                               << "<absent>"
                                               << "";
        QTest::newRow("matched_skills a text") << "jobs.0.matched_skills"
                                               << "\"C++\""
                                               << "typeMismatch jobs[0].matched_skills";
        QTest::newRow("skill without name") << "jobs.0.matched_skills.1.name"
                                            << "<absent>"
                                            << "keyNotFound jobs[0].matched_skills[1].name";
        QTest::newRow("skill_count absent") << "jobs.0.skill_count"
                                            << "<absent>"
                                            << "";
        QTest::newRow("skill_count fractional") << "jobs.0.skill_count"
                                                << "2.5"
                                                << "dataCorrupted jobs[0].skill_count";
        QTest::newRow("is_applied 1") << "jobs.1.is_applied"
                                      << "1"
                                      << "typeMismatch jobs[1].is_applied";
        QTest::newRow("is_applied text") << "jobs.1.is_applied"
                                         << "\"true\""
                                         << "typeMismatch jobs[1].is_applied";
        QTest::newRow("is_applied null") << "jobs.0.is_applied"
                                         << "null"
                                         << "";
        QTest::newRow("company without logo_url") << "jobs.0.company.logo_url"
                                                  << "<absent>"
                                                  << "";
        QTest::newRow("company logo_url null") << "jobs.0.company.logo_url"
                                               << "null"
                                               << "";
        QTest::newRow("company without slug") << "jobs.1.company.slug"
                                              << "<absent>"
                                              << "keyNotFound jobs[1].company.slug";
        QTest::newRow("company absent") << "jobs.1.company"
                                        << "<absent>"
                                        << "keyNotFound jobs[1].company";
        QTest::newRow("company a text") << "jobs.1.company"
                                        << "\"Acme\""
                                        << "typeMismatch jobs[1].company";
        QTest::newRow("company id a text") << "jobs.1.company.id"
                                           << "\"8\""
                                           << "typeMismatch jobs[1].company.id";
        QTest::newRow("id absent") << "jobs.1.id"
                                   << "<absent>"
                                   << "keyNotFound jobs[1].id";
        QTest::newRow("id null") << "jobs.1.id"
                                 << "null"
                                 << "valueNotFound jobs[1].id";
        QTest::newRow("id a text") << "jobs.1.id"
                                   << "\"2\""
                                   << "typeMismatch jobs[1].id";
        QTest::newRow("id fractional") << "jobs.1.id"
                                       << "2.5"
                                       << "dataCorrupted jobs[1].id";
        QTest::newRow("id above 64 bits") << "jobs.1.id"
                                          << "9223372036854775808"
                                          << "dataCorrupted jobs[1].id";
        QTest::newRow("id 1e19") << "jobs.1.id"
                                 << "1e19"
                                 << "dataCorrupted jobs[1].id";
        QTest::newRow("title a number") << "jobs.0.title"
                                        << "5"
                                        << "typeMismatch jobs[0].title";
        QTest::newRow("title null") << "jobs.0.title"
                                    << "null"
                                    << "valueNotFound jobs[0].title";
        QTest::newRow("url absent") << "jobs.1.url"
                                    << "<absent>"
                                    << "keyNotFound jobs[1].url";
        QTest::newRow("created_at absent") << "jobs.1.created_at"
                                           << "<absent>"
                                           << "keyNotFound jobs[1].created_at";
        QTest::newRow("created_at not a date still reads") << "jobs.1.created_at"
                                                           << "\"soon\""
                                                           << "";
        QTest::newRow("salary_min a text") << "jobs.0.salary_min"
                                           << "\"120000\""
                                           << "typeMismatch jobs[0].salary_min";
        QTest::newRow("salary_max null") << "jobs.0.salary_max"
                                         << "null"
                                         << "";
        QTest::newRow("salary_currency a number") << "jobs.0.salary_currency"
                                                  << "978"
                                                  << "typeMismatch jobs[0].salary_currency";
        QTest::newRow("display_at a number") << "jobs.0.display_at"
                                             << "1714564800"
                                             << "typeMismatch jobs[0].display_at";
        QTest::newRow("location_display empty") << "jobs.0.location_display"
                                                << "\"\""
                                                << "";
        QTest::newRow("location_display an array") << "jobs.0.location_display"
                                                   << "[]"
                                                   << "typeMismatch jobs[0].location_display";
        QTest::newRow("notification_id fractional") << "jobs.0.notification_id"
                                                    << "1.25"
                                                    << "dataCorrupted jobs[0].notification_id";
        QTest::newRow("read_at empty") << "jobs.0.read_at"
                                       << "\"\""
                                       << "";
        QTest::newRow("read_at a truth value") << "jobs.0.read_at"
                                               << "true"
                                               << "typeMismatch jobs[0].read_at";
        QTest::newRow("jobs absent") << "jobs"
                                     << "<absent>"
                                     << "keyNotFound jobs";
        QTest::newRow("jobs null") << "jobs"
                                   << "null"
                                   << "valueNotFound jobs";
        QTest::newRow("job element null") << "jobs.1"
                                          << "null"
                                          << "valueNotFound jobs[1]";
        QTest::newRow("total fractional") << "total"
                                          << "2.5"
                                          << "dataCorrupted total";
        QTest::newRow("total null") << "total"
                                    << "null"
                                    << "";
        QTest::newRow("has_more a number") << "has_more"
                                           << "1"
                                           << "typeMismatch has_more";
        QTest::newRow("next_cursor null") << "next_cursor"
                                          << "null"
                                          << "";
        QTest::newRow("next_cursor a number") << "next_cursor"
                                              << "7"
                                              << "typeMismatch next_cursor";
        QTest::newRow("unknown key at the top") << "extra"
                                                << "{\"a\": [1, 2]}"
                                                << "";
        QTest::newRow("unknown key in a job") << "jobs.1.salary"
                                              << "\"a lot\""
                                              << "";
        QTest::newRow("unknown key in a company") << "jobs.1.company.size"
                                                  << "null"
                                                  << "";
        QTest::newRow("unknown key in an attribute") << "jobs.0.attributes.0.rank"
                                                     << "3.5"
                                                     << "";
        QTest::newRow("unknown key in a skill") << "jobs.0.matched_skills.0.level"
                                                << "{}"
                                                << "";
    }

    void feedFieldRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        QCOMPARE(decodeOutcome<JobFeedResponse>(bytesOf(edited(feedReply(), path, value))),
                 outcome);
    }

    // Integer literals as written in the reply body (the edit helpers would rewrite the number):
    // the value read, or refused. QJsonDocument keeps a plain integer literal that fits 64 bits
    // exactly and turns any other whole number into the nearest double first.
    void integerLiterals_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<qint64>("expected");
        const auto reads = [](const char* tag, const char* literal, qint64 value) {
            QTest::newRow(tag) << QString::fromLatin1(literal) << QString() << value;
        };
        const auto refused = [](const char* tag, const char* literal) {
            QTest::newRow(tag) << QString::fromLatin1(literal) << u"dataCorrupted resumes[0].id"_s
                               << Q_INT64_C(0);
        };
        reads("2^53 + 1", "9007199254740993", Q_INT64_C(9007199254740993));
        reads("max", "9223372036854775807", std::numeric_limits<qint64>::max());
        reads("min", "-9223372036854775808", std::numeric_limits<qint64>::min());
        reads("zero", "0", 0);
        reads("negative zero", "-0.0", 0);
        reads("minus one", "-1", -1);
        reads("whole with fraction part", "2.0", 2);
        reads("whole in exponent form", "2e3", 2000);
        reads("2^53 - 1 with fraction part", "9007199254740991.0", Q_INT64_C(9007199254740991));
        reads("-(2^53 - 1) in exponent form", "-9.007199254740991e15",
              Q_INT64_C(-9007199254740991));
        reads("whole beyond 2^53 in exponent form", "1e16", Q_INT64_C(10000000000000000));
        refused("fractional", "2.5");
        refused("just above the range", "9223372036854775808");
        refused("1e19", "1e19");
    }

    void integerLiterals()
    {
        QFETCH(QString, literal);
        QFETCH(QString, outcome);
        QFETCH(qint64, expected);
        const QByteArray body = ("{\"resumes\": [{\"id\": " + literal +
                                 ", \"title\": \"CV\", \"is_default\": true, "
                                 "\"has_parsed_data\": false, \"created_at\": \"t\"}]}")
                                    .toUtf8();
        QCOMPARE(decodeOutcome<ResumeListResponse>(body), outcome);
        if (outcome.isEmpty())
            QCOMPARE(decodeJson<ResumeListResponse>(body).resumes.at(0).id, expected);
    }

    void malformedBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("empty") << QByteArray() << "malformedJson ";
        QTest::newRow("truncated") << QByteArray(R"({"jobs": [)") << "malformedJson ";
        QTest::newRow("trailing garbage") << QByteArray(R"({"jobs": []} x)") << "malformedJson ";
        QTest::newRow("html") << QByteArray("<html>502</html>") << "malformedJson ";
        QTest::newRow("number out of range")
            << QByteArray(R"({"jobs": [], "total": 1e400})") << "malformedJson ";
        QTest::newRow("array at the top") << QByteArray("[]") << "typeMismatch ";
        // QJsonDocument takes only an object or an array as a whole document.
        QTest::newRow("text at the top") << QByteArray("\"jobs\"") << "malformedJson ";
        QTest::newRow("duplicate key, last wins") << QByteArray(R"({"jobs": 1, "jobs": []})") << "";
    }

    void malformedBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QCOMPARE(decodeOutcome<JobFeedResponse>(body), outcome);
    }

    void errorTextNamesKindAndPath()
    {
        try {
            (void)decodeJson<JobFeedResponse>(
                bytesOf(edited(feedReply(), u"jobs.1.is_applied"_s, u"1"_s)));
            QFAIL("read a mistyped reply");
        } catch (const DecodingError& error) {
            QCOMPARE(
                error.message(),
                u"typeMismatch at jobs[1].is_applied: expected a truth value, found a number"_s);
            QCOMPARE(QString::fromUtf8(error.what()), error.message());
        }
    }

    void resumeList_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("as sent") << "resumes.0.title"
                                 << "\"CV 2024\""
                                 << "";
        QTest::newRow("resume_source null") << "resumes.0.resume_source"
                                            << "null"
                                            << "";
        QTest::newRow("resume_source absent") << "resumes.0.resume_source"
                                              << "<absent>"
                                              << "";
        QTest::newRow("has_parsed_data absent") << "resumes.1.has_parsed_data"
                                                << "<absent>"
                                                << "keyNotFound resumes[1].has_parsed_data";
        QTest::newRow("is_default null") << "resumes.0.is_default"
                                         << "null"
                                         << "valueNotFound resumes[0].is_default";
        QTest::newRow("created_at a number") << "resumes.0.created_at"
                                             << "0"
                                             << "typeMismatch resumes[0].created_at";
        QTest::newRow("resumes absent") << "resumes"
                                        << "<absent>"
                                        << "keyNotFound resumes";
    }

    void resumeList()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        const QJsonObject reply = resumesReply();
        const QByteArray body = bytesOf(edited(reply, path, value));
        QCOMPARE(decodeOutcome<ResumeListResponse>(body), outcome);
        if (!outcome.isEmpty())
            return;
        const ResumeListResponse list = decodeJson<ResumeListResponse>(body);
        QCOMPARE(list.resumes.size(), 2);
        QCOMPARE(list.resumes[1],
                 (ResumeItem{2, u"Other"_s, false, std::nullopt, false, u"not a date"_s}));
    }

    void applications_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("as sent") << "applications.0.status"
                                 << "\"submitted\""
                                 << "";
        QTest::newRow("total absent") << "total"
                                      << "<absent>"
                                      << "keyNotFound total";
        QTest::newRow("created_at absent") << "applications.1.created_at"
                                           << "<absent>"
                                           << "keyNotFound applications[1].created_at";
        QTest::newRow("job_id fractional") << "applications.0.job_id"
                                           << "3.5"
                                           << "dataCorrupted applications[0].job_id";
        QTest::newRow("is_closed a text") << "applications.0.is_closed"
                                          << "\"no\""
                                          << "typeMismatch applications[0].is_closed";
        QTest::newRow("pipeline_stage null") << "applications.0.pipeline_stage"
                                             << "null"
                                             << "";
        QTest::newRow("submitted_at null") << "applications.0.submitted_at"
                                           << "null"
                                           << "";
        QTest::newRow("salary_min integral") << "applications.0.salary_min"
                                             << "90000"
                                             << "";
    }

    void applications()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        const QJsonObject reply = applicationsReply();
        const QByteArray body = bytesOf(edited(reply, path, value));
        QCOMPARE(decodeOutcome<ApplicationsResponse>(body), outcome);
        if (!outcome.isEmpty() || QByteArray(QTest::currentDataTag()) != "as sent")
            return;
        const ApplicationsResponse page = decodeJson<ApplicationsResponse>(body);
        QCOMPARE(page.total, 120);
        QCOMPARE(page.applications.size(), 2);
        const APIApplication& full = page.applications[0];
        QCOMPARE(full, (APIApplication{1, 10, u"submitted"_s, u"Engineer"_s, u"Acme"_s,
                                       QStringLiteral("https://img/a.png"),
                                       QStringLiteral("https://jobs/10"), 100000.5, 150000.0,
                                       u"GBP"_s, u"2024-05-01T12:00:00Z"_s,
                                       u"2024-05-01T11:00:00.5Z"_s, false, u"screen"_s, true}));
        const APIApplication& bare = page.applications[1];
        QVERIFY(!bare.company_logo_url && !bare.job_url && !bare.salary_min && !bare.salary_max);
        QVERIFY(!bare.salary_currency && !bare.submitted_at && !bare.is_closed);
        QVERIFY(!bare.pipeline_stage && !bare.is_ineligible);
    }

    void stats_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("as sent") << "total"
                                 << "12"
                                 << "";
        QTest::newRow("without ineligible") << "buckets.ineligible"
                                            << "<absent>"
                                            << "";
        QTest::newRow("without expired") << "buckets.expired"
                                         << "<absent>"
                                         << "";
        QTest::newRow("without screen") << "buckets.screen"
                                        << "<absent>"
                                        << "keyNotFound buckets.screen";
        QTest::newRow("offer a text") << "buckets.offer"
                                      << "\"1\""
                                      << "typeMismatch buckets.offer";
        QTest::newRow("buckets null") << "buckets"
                                      << "null"
                                      << "valueNotFound buckets";
        QTest::newRow("activity fractional") << "activity_30d.2"
                                             << "0.5"
                                             << "dataCorrupted activity_30d[2]";
        QTest::newRow("activity null element") << "activity_30d.0"
                                               << "null"
                                               << "valueNotFound activity_30d[0]";
        QTest::newRow("activity text element") << "activity_30d.1"
                                               << "\"3\""
                                               << "typeMismatch activity_30d[1]";
        QTest::newRow("activity empty") << "activity_30d"
                                        << "[]"
                                        << "";
        QTest::newRow("companies absent") << "companies"
                                          << "<absent>"
                                          << "keyNotFound companies";
    }

    void stats()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        const QJsonObject reply = statsReply();
        const QByteArray body = bytesOf(edited(reply, path, value));
        QCOMPARE(decodeOutcome<ApplicationsStats>(body), outcome);
        if (QByteArray(QTest::currentDataTag()) != "as sent")
            return;
        const ApplicationsStats stats = decodeJson<ApplicationsStats>(body);
        QCOMPARE(stats.total, 12);
        QCOMPARE(stats.companies, 9);
        QCOMPARE(stats.buckets, (ApplicationsStats::Buckets{5, 2, 1, 1, 2, 1, 0, 3}));
        QCOMPARE(stats.activity_30d, (QList<qint64>{0, 1, 4, 0}));
    }

    void shareAndToggle()
    {
        const QJsonObject reply{{"share_id"_L1, "s1"_L1},
                                {"share_url"_L1, QStringLiteral("https://share.example.com/s1")},
                                {"views"_L1, 3}};
        const ShareResponse share = decodeJson<ShareResponse>(bytesOf(reply));
        QCOMPARE(share.share_id, u"s1"_s);
        QCOMPARE(share.share_url, QStringLiteral("https://share.example.com/s1"));
        QCOMPARE(decodeOutcome<ShareResponse>(R"({"share_id": "s1"})"), u"keyNotFound share_url"_s);

        QCOMPARE(
            decodeJson<autonomous_toggle::R>(R"({"auto_apply_enabled": false})").auto_apply_enabled,
            false);
        QCOMPARE(
            decodeJson<autonomous_toggle::R>(R"({"auto_apply_enabled": true})").auto_apply_enabled,
            true);
        QCOMPARE(decodeOutcome<autonomous_toggle::R>(R"({"auto_apply_enabled": "true"})"),
                 u"typeMismatch auto_apply_enabled"_s);
        QCOMPARE(decodeOutcome<autonomous_toggle::R>(R"({"enabled": true})"),
                 u"keyNotFound auto_apply_enabled"_s);
    }

    void batchStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("step"); // "<absent>" for none

        QTest::newRow("only a step")
            << QByteArray(R"({"17": {"step": "filling_form"}})") << true << "unknown"
            << "filling_form";
        QTest::newRow("status with null step")
            << QByteArray(R"({"17": {"status": "submitted", "step": null}})") << true << "submitted"
            << "<absent>";
        QTest::newRow("status a number")
            << QByteArray(R"({"17": {"status": 3}})") << true << "unknown"
            << "<absent>";
        QTest::newRow("step a number")
            << QByteArray(R"({"17": {"status": "running", "step": 2}})") << true << "running"
            << "<absent>";
        QTest::newRow("empty member") << QByteArray(R"({"17": {}})") << true << "unknown"
                                      << "<absent>";
        QTest::newRow("other keys ignored")
            << QByteArray(R"({"17": {"status": "queued", "eta": 30, "step": "waiting"}})") << true
            << "queued"
            << "waiting";
        QTest::newRow("member a text")
            << QByteArray(R"({"17": {"status": "ok"}, "18": "ok"})") << false << ""
            << "";
        QTest::newRow("member null") << QByteArray(R"({"17": null})") << false << ""
                                     << "";
        QTest::newRow("top level an array") << QByteArray(R"([{"status": "ok"}])") << false << ""
                                            << "";
    }

    void batchStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(QString, status);
        QFETCH(QString, step);
        const auto statuses = ApplyStatus::mapFromBatchReply(QJsonDocument::fromJson(body));
        QCOMPARE(statuses.has_value(), readable);
        if (!readable)
            return;
        QCOMPARE(statuses->size(), 1);
        const ApplyStatus entry = statuses->value(u"17"_s);
        QCOMPARE(entry.status, status);
        QCOMPARE(entry.step, step == "<absent>"_L1 ? std::nullopt : std::optional(step));
    }

    void batchStatusKeepsEveryMember()
    {
        const auto statuses = ApplyStatus::mapFromBatchReply(
            QJsonDocument::fromJson(R"({"1": {"status": "a"}, "0002": {"status": "b"}, "x": {}})"));
        QVERIFY(statuses.has_value());
        QCOMPARE(statuses->size(), 3);
        QCOMPARE(statuses->value(u"0002"_s).status, u"b"_s); // keys kept as sent
        QCOMPARE(statuses->value(u"x"_s).status, u"unknown"_s);
        QVERIFY(ApplyStatus::mapFromBatchReply(QJsonDocument::fromJson("{}"))->isEmpty());
    }
};

QTEST_GUILESS_MAIN(ResponsesTest)
#include "test_api_responses.moc"
