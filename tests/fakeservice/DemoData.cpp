/*
 * Fills a RestRoutes with a made-up but repeatable job feed, applications, resumes, profile and
 * survey. One seeded random generator runs through the jobs and then the applications, and the
 * applications also read the jobs marked as applied, so that order matters. Companies are linked
 * to table positions through ids starting at 3000, which is how applications and logos find their
 * company again. installDemoRestRoutes ties this to a service: it seeds the data, sets the token
 * check and fills in logo addresses when the first request arrives, while addFreshDemoJob and
 * demoJobAnnouncement supply new jobs during a run.
 */
#include "fakeservice/DemoData.h"

#include "fakeservice/Jwt.h"
#include "fakeservice/LogoRoutes.h"

#include <QJsonArray>
#include <QObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace quorvane::test {

namespace {

struct Company {
    const char* name;
    const char* location; // shown location; empty: the job has only a remote_type attribute
    const char* currency;
};

// The position in this table is part of the data: it gives the company id (3000 plus the index)
// and decides through hasLogo who lacks a logo. Reordering or inserting rows therefore changes
// both, along with what the seeded generator picks.
const std::array<Company, 40> kCompanies{{
    {"Northwind Labs", "San Francisco, CA", "USD"},
    {"Brightline Health", "Boston, MA", "USD"},
    {"Copperleaf", "Austin, TX", "USD"},
    {"Halcyon Robotics", "Pittsburgh, PA", "USD"},
    {"Lumen & Oak", "Brooklyn, NY", "USD"},
    {"Bluefin Analytics", "Seattle, WA", "USD"},
    {"Meridian Freight", "Chicago, IL", "USD"},
    {"Quillstone", "", "USD"},
    {"Parallax Games", "Montreal, Canada", "CAD"},
    {"Saltmarsh Bio", "San Diego, CA", "USD"},
    {"Tidewater Energy", "Houston, TX", "USD"},
    {"Orchid Systems", "Berlin, Germany", "EUR"},
    {"Fennec Security", "", "USD"},
    {"Granite Peak Capital", "New York, NY", "USD"},
    {"Juniper Mobility", "Denver, CO", "USD"},
    {"Kestrel Aerospace", "Los Angeles, CA", "USD"},
    {"Lattice Works", "Amsterdam, Netherlands", "EUR"},
    {"Mosaic Learning", "", "USD"},
    {"Nimbus Cloud", "Dublin, Ireland", "EUR"},
    {"Pinecrest Insurance", "Hartford, CT", "USD"},
    {"Redwood Civic", "Sacramento, CA", "USD"},
    {"Silverline Media", "London, UK", "GBP"},
    {"Trellis Commerce", "Toronto, Canada", "CAD"},
    {"Umbra Photonics", "Tucson, AZ", "USD"},
    {"Vantage Retail", "Minneapolis, MN", "USD"},
    {"Willow Care", "", "USD"},
    {"Yarrow Foods", "Portland, OR", "USD"},
    {"Zephyr Travel", "Miami, FL", "USD"},
    {"Atlas Ledger", "New York, NY", "USD"},
    {"Beacon Legal", "Washington, DC", "USD"},
    {"Cobalt Devices", "San Jose, CA", "USD"},
    {"Driftwood Studio", "", "EUR"},
    {"Ember Payments", "London, UK", "GBP"},
    {"Foxglove Pharma", "Cambridge, MA", "USD"},
    {"Glasshouse AI", "San Francisco, CA", "USD"},
    {"Harbor Logistics", "Savannah, GA", "USD"},
    {"Ironbark Materials", "Melbourne, Australia", "AUD"},
    {"Jade Telecom", "Singapore", "SGD"},
    {"Keystone Civic Tech", "", "USD"},
    {"Lodestar Maps", "Zurich, Switzerland", "CHF"},
}};

struct Role {
    const char* title;
    int salaryBase; // thousands, before the random spread
    // Matched skills are taken from the front, so the first entries show up most often.
    std::array<const char*, 4> skills;
};

// Titles must stay distinct, because seedApplications finds a job's role again by its title alone.
const std::array<Role, 24> kRoles{{
    {"Senior Software Engineer", 165, {"C++", "Linux", "Python", "Git"}},
    {"Backend Engineer (Go)", 150, {"Go", "PostgreSQL", "Kubernetes", "gRPC"}},
    {"Frontend Engineer", 140, {"TypeScript", "React", "CSS", "GraphQL"}},
    {"Staff Platform Engineer", 210, {"Kubernetes", "Terraform", "AWS", "Go"}},
    {"Site Reliability Engineer", 160, {"Linux", "Prometheus", "Kubernetes", "Python"}},
    {"Data Engineer", 150, {"Python", "Spark", "SQL", "Airflow"}},
    {"Machine Learning Engineer", 185, {"Python", "PyTorch", "SQL", "Kubernetes"}},
    {"Product Designer", 135, {"Figma", "Prototyping", "User research", "Design systems"}},
    {"Senior Product Manager", 175, {"Roadmapping", "SQL", "Analytics", "Discovery"}},
    {"Engineering Manager", 200, {"Leadership", "Hiring", "Go", "System design"}},
    {"iOS Engineer", 155, {"Swift", "SwiftUI", "Xcode", "REST"}},
    {"Android Engineer", 150, {"Kotlin", "Jetpack Compose", "Gradle", "REST"}},
    {"QA Automation Engineer", 115, {"Python", "Playwright", "CI", "SQL"}},
    {"Security Engineer", 170, {"Threat modeling", "AWS", "Python", "Linux"}},
    {"Data Scientist", 155, {"Python", "SQL", "Statistics", "Experimentation"}},
    {"Analytics Engineer", 140, {"SQL", "dbt", "Python", "Looker"}},
    {"Solutions Architect", 165, {"AWS", "System design", "Python", "Networking"}},
    {"Technical Writer", 105, {"Markdown", "Docs as code", "Git", "APIs"}},
    {"Full-Stack Engineer", 145, {"TypeScript", "Node.js", "React", "PostgreSQL"}},
    {"Embedded Software Engineer", 150, {"C", "C++", "RTOS", "Linux"}},
    {"Qt Desktop Developer", 140, {"C++", "Qt", "QML", "Linux"}},
    {"Developer Advocate", 140, {"Public speaking", "TypeScript", "APIs", "Writing"}},
    {"Principal Engineer", 240, {"System design", "C++", "Go", "Mentoring"}},
    {"Support Engineer", 95, {"Linux", "SQL", "Networking", "Python"}},
}};

const char* const kSeniority[] = {"Junior", "Mid-level", "Senior", "Staff"};

// Turns each run of other characters into one dash, so "Lumen & Oak" becomes "lumen-oak".
// Lower-casing has to come first, since the pattern would replace capitals too. Dashes are trimmed
// at the end only.
QString slugOf(const QString& name)
{
    QString slug = name.toLower();
    slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug;
}

// Whether a company has a logo (most do; a few show the placeholder).
bool hasLogo(int companyIndex)
{
    // Leaves out indexes 3, 10, 17, 24, 31 and 38, which is 6 of the 40 companies.
    return companyIndex % 7 != 3;
}

// `kind` indexes both arrays unchecked and must be 0, 1 or 2.
QJsonObject remoteAttribute(qint64 id, int kind)
{
    static const char* const values[] = {"remote", "hybrid", "onsite"};
    static const char* const shown[] = {"Remote", "Hybrid", "On-site"};
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("type"), QStringLiteral("remote_type")},
                       {QStringLiteral("value"), QLatin1String(values[kind])},
                       {QStringLiteral("display_value"), QLatin1String(shown[kind])}};
}

// One job of the feed, shown at `time` (`now` is the seed's present: read marks and earlier
// applies only go to jobs old enough for them).
QJsonObject demoJob(qint64 id, qint64 notificationId, int index, const QDateTime& time,
                    const QDateTime& now, QRandomGenerator& random)
{
    // Every draw moves the generator on, and some draws below are conditional. Adding, removing or
    // reordering one changes the rest of this job and everything seeded after it.
    const int companyIndex = int(random.bounded(int(kCompanies.size())));
    const Company& company = kCompanies[companyIndex];
    const Role& role = kRoles[random.bounded(int(kRoles.size()))];

    QJsonObject job =
        RestRoutes::makeJob(id, QLatin1String(role.title), QLatin1String(company.name), time);
    // toObject() returns a copy, so the changed company has to be inserted into the job again.
    QJsonObject companyObject = job.value(QStringLiteral("company")).toObject();
    companyObject.insert(QStringLiteral("id"), qint64(3000 + companyIndex));
    companyObject.insert(QStringLiteral("slug"), slugOf(QLatin1String(company.name)));
    job.insert(QStringLiteral("company"), companyObject);

    // Shown a little after it was found, but never later than now: a job that is new right now
    // stays at the top of the feed.
    if (random.bounded(100) < 30) {
        const QDateTime shown = std::min(time.addSecs(random.bounded(60, 1800)), now);
        // For a job created at `now`, the min above gives `time` itself, so no display_at is
        // written.
        if (shown > time)
            job.insert(QStringLiteral("display_at"), isoMs(shown));
    }

    // About 28 in 100 jobs state no salary at all. The factor runs from 0.85 to 1.14, and both
    // ends are cut down to whole thousands: a base of 165 with a draw of 10 gives 156750, so the
    // minimum is 156000 and the maximum 195000 (from 195937.5).
    if (random.bounded(100) < 72) {
        const double base = role.salaryBase * 1000.0 * (0.85 + random.bounded(30) / 100.0);
        job.insert(QStringLiteral("salary_min"), double(qint64(base / 1000) * 1000));
        if (random.bounded(100) < 75)
            job.insert(QStringLiteral("salary_max"), double(qint64(base * 1.25 / 1000) * 1000));
        // Other currencies are always named. Only a USD job may leave the currency out, in about
        // one case in ten, and only then is the extra number drawn.
        if (qstrcmp(company.currency, "USD") != 0 || random.bounded(100) < 90)
            job.insert(QStringLiteral("salary_currency"), QLatin1String(company.currency));
    }

    const int remoteKind = int(random.bounded(3));
    // Ids are built from the job id, so they stay unique across the feed: job 480320 gets 4803201
    // and 4803202.
    QJsonArray attributes{
        QJsonObject{{QStringLiteral("id"), id * 10 + 1},
                    {QStringLiteral("type"), QStringLiteral("seniority")},
                    {QStringLiteral("value"), QString::fromLatin1(kSeniority[index % 4]).toLower()},
                    {QStringLiteral("display_value"), QLatin1String(kSeniority[index % 4])}},
        remoteAttribute(id * 10 + 2, remoteKind),
    };
    job.insert(QStringLiteral("attributes"), attributes);
    // A company without a location never gets this field, and about one in ten of the others goes
    // without it too. A remote job shows "Remote" in place of the city.
    if (company.location[0] != '\0' && random.bounded(100) < 90)
        job.insert(QStringLiteral("location_display"),
                   remoteKind == 0 ? QStringLiteral("Remote") : QLatin1String(company.location));

    const int matched = int(random.bounded(5));
    // With nothing matched, half of the jobs leave out both fields and the other half carry an
    // empty list with a count, so a client meets both forms.
    if (matched > 0 || random.bounded(2) == 0) {
        QJsonArray skills;
        for (int s = 0; s < matched; ++s)
            skills.append(QJsonObject{{QStringLiteral("id"), qint64(100 + s + index % 17)},
                                      {QStringLiteral("name"), QLatin1String(role.skills[s % 4])}});
        job.insert(QStringLiteral("matched_skills"), skills);
        // Adds 0 to 3 unmatched skills, so the count is never below the number of matched ones.
        job.insert(QStringLiteral("skill_count"), matched + qint64(random.bounded(4)));
    }

    // A notificationId of 0 stands for a job without a notification, and the field is then absent.
    if (notificationId > 0)
        job.insert(QStringLiteral("notification_id"), notificationId);
    // Whole hours, rounded down: a job 59 minutes old counts as 0.
    const qint64 ageHours = time.secsTo(now) / 3600;
    // The read mark is set 3 hours after the job's time, which the 30-hour limit keeps well in the
    // past.
    if (ageHours > 30 && random.bounded(100) < 70)
        job.insert(QStringLiteral("read_at"), isoMs(time.addSecs(3600 * 3)));
    if (ageHours > 0 && random.bounded(100) < 3)
        job.insert(QStringLiteral("is_not_interested"), true);
    const bool applySupported = random.bounded(100) < 60;
    job.insert(QStringLiteral("is_apply_supported"), applySupported);
    // The age limit leaves room for the application that seedApplications later dates 3 hours
    // after the job. Of the jobs not applied to, about half say false and the rest omit the field,
    // so absent has to be read as not applied.
    if (applySupported && ageHours > 12 && random.bounded(100) < 8)
        job.insert(QStringLiteral("is_applied"), true);
    else if (random.bounded(100) < 50)
        job.insert(QStringLiteral("is_applied"), false);
    return job;
}

// Some applies end without a submission, so that every outcome can be seen.
void setApplyOutcome(RestRoutes& routes, qint64 id)
{
    // The first test wins for a multiple of both: 480051 divides by 9 and by 13 and ends as
    // "bot_blocked". Ids that match neither get no entry.
    if (id % 9 == 0)
        routes.applyOutcomes.insert(id, QStringLiteral("bot_blocked"));
    else if (id % 13 == 0)
        routes.applyOutcomes.insert(id, QStringLiteral("timeout"));
}

void seedJobs(RestRoutes& routes, const QDateTime& now, QRandomGenerator& random)
{
    constexpr int jobCount = 320;
    QDateTime time = now.addSecs(-240);
    for (int i = 0; i < jobCount; ++i) {
        // Ids fall as the jobs get older: the first is 480320 and the last 480001. Newer jobs thus
        // have higher ids, which addFreshDemoJob continues.
        const qint64 id = 480000 + (jobCount - i);
        // Two jobs of the same second now and then, as the scraper delivers them.
        if (i % 37 != 1)
            time = time.addSecs(-qint64(random.bounded(20 * 60, 150 * 60)));
        // About 15 in 100 jobs get 0, meaning no notification. The others count in step with the
        // job id, so job 480320 has notification 900320.
        const qint64 notificationId = random.bounded(100) < 85 ? 900000 + (jobCount - i) : 0;
        routes.jobs.append(demoJob(id, notificationId, i, time, now, random));
        setApplyOutcome(routes, id);
    }
}

QJsonObject applicationFor(qint64 id, qint64 jobId, const QString& status, const Role& role,
                           int companyIndex, const QDateTime& created, QRandomGenerator& random)
{
    const Company& company = kCompanies[companyIndex];
    QJsonObject application = RestRoutes::makeApplication(
        id, jobId, status, QLatin1String(role.title), QLatin1String(company.name), created);
    application.insert(QStringLiteral("job_url"),
                       QStringLiteral("https://careers.%1.example/jobs/%2")
                           .arg(slugOf(QLatin1String(company.name)))
                           .arg(jobId));
    if (random.bounded(100) < 65) {
        // Uses the role's plain base without the spread that demoJob applies, so these figures can
        // differ from those in the feed. A base of 165 gives 165000 to 206250.
        application.insert(QStringLiteral("salary_min"), role.salaryBase * 1000.0);
        if (random.bounded(100) < 70)
            application.insert(QStringLiteral("salary_max"), role.salaryBase * 1250.0);
        application.insert(QStringLiteral("salary_currency"), QLatin1String(company.currency));
    }
    return application;
}

void seedApplications(RestRoutes& routes, const QDateTime& now, QRandomGenerator& random)
{
    struct Shape {
        const char* status;
        const char* stage; // nullptr: none yet
        bool closed;
        bool ineligible;
        // Relative share of the draw. The weights add up to 101, so 30 comes to roughly 30 in 100.
        int weight;
    };
    // Every stage and outcome the status tab tells apart.
    static const Shape shapes[] = {
        {"submitted", nullptr, false, false, 30},
        {"confirmed", nullptr, false, false, 10},
        {"submitted", "screen", false, false, 12},
        {"confirmed", "interviewing", false, false, 9},
        {"submitted", "offer", false, false, 3},
        {"submitted", "rejected", false, false, 9},
        {"confirmed", "screen", true, false, 3},
        {"failed", nullptr, false, false, 6},
        {"timeout", nullptr, false, false, 3},
        {"expired", nullptr, false, false, 4},
        {"skipped", nullptr, false, true, 4}, // found ineligible before submitting
        {"bot_blocked", nullptr, false, false, 3},
        {"skipped", nullptr, false, false, 3},
        {"submitted_unconfirmed", nullptr, false, false, 2},
    };
    int totalWeight = 0;
    for (const Shape& shape : shapes)
        totalWeight += shape.weight;

    QList<QJsonObject> list;
    qint64 nextId = 52000;
    // The feed's applied jobs first: they were applied to from the feed.
    for (const QJsonObject& job : std::as_const(routes.jobs)) {
        // A missing is_applied reads as false, so both ways of saying "not applied" are skipped.
        if (!job.value(QStringLiteral("is_applied")).toBool())
            continue;
        const QJsonObject company = job.value(QStringLiteral("company")).toObject();
        // Undoes the 3000 offset from demoJob. applicationFor uses the result as an unchecked
        // table index, so the jobs here must come from this seed.
        const int companyIndex = int(company.value(QStringLiteral("id")).toInteger() - 3000);
        const QDateTime created =
            QDateTime::fromString(job.value(QStringLiteral("created_at")).toString(),
                                  Qt::ISODateWithMs)
                .addSecs(3 * 3600);
        // Falls back to the first role if no title matches.
        const Role* role = &kRoles[0];
        for (const Role& candidate : kRoles) {
            if (job.value(QStringLiteral("title")).toString() == QLatin1String(candidate.title))
                role = &candidate;
        }
        QJsonObject application =
            applicationFor(nextId++, job.value(QStringLiteral("id")).toInteger(),
                           QStringLiteral("submitted"), *role, companyIndex, created, random);
        application.insert(QStringLiteral("submitted_at"), isoMs(created.addSecs(95)));
        list.append(application);
    }
    // Then the autonomous mode's applications over the last four weeks.
    for (int i = 0; i < 96; ++i) {
        // Weighted choice: walk the shapes, taking each weight off the pick until it fits. A pick
        // of 35 passes the first shape (35 - 30 = 5) and lands in the second, since 5 is below 10.
        int pick = int(random.bounded(totalWeight));
        const Shape* shape = &shapes[0];
        for (const Shape& candidate : shapes) {
            if (pick < candidate.weight) {
                shape = &candidate;
                break;
            }
            pick -= candidate.weight;
        }
        // One application every 7 hours, moved back by less than 3, so neighbours never swap
        // places. The last one (i = 95) is 665 to 668 hours old, just under 28 days.
        const QDateTime created = now.addSecs(-qint64(i) * 7 * 3600 - random.bounded(3 * 3600));
        QJsonObject application =
            applicationFor(nextId++, 710000 + i, QLatin1String(shape->status),
                           kRoles[random.bounded(int(kRoles.size()))],
                           int(random.bounded(int(kCompanies.size()))), created, random);
        const QString status = QLatin1String(shape->status);
        // The prefix also covers "submitted_unconfirmed". The remaining statuses get no submission
        // time from this step.
        if (status.startsWith(QLatin1String("submitted")) || status == QLatin1String("confirmed"))
            application.insert(QStringLiteral("submitted_at"),
                               isoMs(created.addSecs(60 + random.bounded(600))));
        // Stage and flags are written only when set, so a plain application lacks these fields
        // instead of holding null or false.
        if (shape->stage)
            application.insert(QStringLiteral("pipeline_stage"), QLatin1String(shape->stage));
        if (shape->closed)
            application.insert(QStringLiteral("is_closed"), true);
        if (shape->ineligible)
            application.insert(QStringLiteral("is_ineligible"), true);
        list.append(application);
    }
    // Newest first, as the service lists them.
    std::stable_sort(list.begin(), list.end(), [](const QJsonObject& a, const QJsonObject& b) {
        // Merges the feed's applications with the autonomous ones. Comparing the text works
        // because both groups get their time from the same makeApplication call.
        return a.value(QStringLiteral("created_at")).toString() >
               b.value(QStringLiteral("created_at")).toString();
    });
    routes.applications = list;
}


} // namespace

// Replaces the jobs, outcomes, applications and resumes outright, so it can be called again on a
// RestRoutes already in use.
void seedDemoData(RestRoutes& routes, const QDateTime& now)
{
    // The fixed seed makes two runs with the same `now` produce the same feed and applications.
    QRandomGenerator random(20260101);
    // The routes follow the running clock from here on, while the seeded times stay counted back
    // from the `now` passed in.
    routes.now = [] { return QDateTime::currentDateTimeUtc(); };
    routes.jobs.clear();
    routes.applyOutcomes.clear();
    // Jobs go first, because seedApplications builds its first entries from the applied ones.
    seedJobs(routes, now, random);
    seedApplications(routes, now, random);

    routes.resumes = {
        RestRoutes::makeResume(301, QStringLiteral("Dana Demo - Software Engineer"), true,
                               now.addDays(-40)),
        RestRoutes::makeResume(302, QStringLiteral("Dana Demo - Engineering Manager"), false,
                               now.addDays(-21)),
        RestRoutes::makeResume(303, QStringLiteral("Resume 2023 (old)"), false, now.addDays(-300)),
    };
    // Addresses the resumes by position, so this depends on the order of the list above. The three
    // end up with different forms: the second has another source, and the third has no source and
    // no parsed data.
    routes.resumes[1].insert(QStringLiteral("resume_source"), QStringLiteral("linkedin"));
    routes.resumes[2].remove(QStringLiteral("resume_source"));
    routes.resumes[2].insert(QStringLiteral("has_parsed_data"), false);

    routes.userProfile = QJsonObject{
        {QStringLiteral("id"), 1042},
        {QStringLiteral("email"), QStringLiteral("demo@quorvane.test")},
        {QStringLiteral("full_name"), QStringLiteral("Dana Demo")},
        {QStringLiteral("plan"), QStringLiteral("pro")},
        {QStringLiteral("created_at"), isoMs(now.addDays(-12))},
    };
    routes.autonomousEnabled = false;
    routes.surveyStatus = QJsonObject{
        {QStringLiteral("should_show"), true},
        {QStringLiteral("question"),
         QStringLiteral("Has Quorvane helped you find jobs worth applying to?")},
        {QStringLiteral("attempt_number"), 1},
        {QStringLiteral("days_since_signup"), 12},
    };
    routes.surveyCompletesPermanently = false;
}

namespace {

// Most logos are PNGs; about one company in three has a JPEG, so that both decoders are used.
QString logoUrl(const QString& origin, const QString& slug)
{
    // Depends on the slug alone, so a company has the same address in jobs and applications.
    // "fennec-security" has 15 characters and gets a JPEG, "copperleaf" has 10 and gets a PNG.
    const bool jpeg = slug.size() % 3 == 0;
    return origin +
           LogoRoutes::logoPath(slug, jpeg ? LogoRoutes::Format::jpeg : LogoRoutes::Format::png);
}

void setJobLogo(QJsonObject& job, const QString& origin)
{
    QJsonObject company = job.value(QStringLiteral("company")).toObject();
    const int index = int(company.value(QStringLiteral("id")).toInteger() - 3000);
    // A company id from outside the demo table gives an index out of range, and such a job keeps
    // the logo it has. A missing id reads as 0 and ends up there too.
    if (index >= 0 && index < int(kCompanies.size()) && hasLogo(index))
        company.insert(QStringLiteral("logo_url"),
                       logoUrl(origin, company.value(QStringLiteral("slug")).toString()));
    job.insert(QStringLiteral("company"), company);
}

} // namespace

QJsonObject addFreshDemoJob(RestRoutes& routes, const QDateTime& now, const QString& logoOrigin,
                            QRandomGenerator& random)
{
    // Starting values for an empty feed, whose first job then becomes 480001 with notification
    // 900001. Jobs without a notification_id count as 0 and do not affect the maximum.
    qint64 lastId = 480000;
    qint64 lastNotificationId = 900000;
    for (const QJsonObject& job : std::as_const(routes.jobs)) {
        lastId = std::max(lastId, job.value(QStringLiteral("id")).toInteger());
        lastNotificationId =
            std::max(lastNotificationId, job.value(QStringLiteral("notification_id")).toInteger());
    }
    // Passing `now` as both times makes the age 0, so the job can be neither read, dismissed nor
    // applied to yet. The list size serves as the index that picks the seniority.
    QJsonObject job =
        demoJob(lastId + 1, lastNotificationId + 1, int(routes.jobs.size()), now, now, random);
    // An empty origin leaves the job without a logo address.
    if (!logoOrigin.isEmpty())
        setJobLogo(job, logoOrigin);
    setApplyOutcome(routes, lastId + 1);
    routes.jobs.append(job);
    return job;
}

// Builds the announcement's data from the job itself, so the two agree. notification_id and
// logo_url are copied only if the job has them, and are otherwise left out instead of sent as
// null.
QJsonObject demoJobAnnouncement(const QJsonObject& job, const QDateTime& sentAt)
{
    const QJsonObject company = job.value(QStringLiteral("company")).toObject();
    const QString companyName = company.value(QStringLiteral("name")).toString();
    const QJsonValue location = job.value(QStringLiteral("location_display"));
    QJsonObject data{
        {QStringLiteral("job_id"), job.value(QStringLiteral("id"))},
        {QStringLiteral("company_id"), company.value(QStringLiteral("id"))},
        {QStringLiteral("company_name"), companyName},
        {QStringLiteral("title"), job.value(QStringLiteral("title"))},
        {QStringLiteral("subtitle"), companyName},
        {QStringLiteral("body"),
         location.isString() ? companyName + QStringLiteral(" \u00b7 ") + location.toString()
                             : companyName},
        {QStringLiteral("url"), job.value(QStringLiteral("url"))},
        {QStringLiteral("sent_at"), isoMs(sentAt)},
    };
    if (job.value(QStringLiteral("notification_id")).isDouble())
        data.insert(QStringLiteral("notification_id"),
                    job.value(QStringLiteral("notification_id")));
    if (company.value(QStringLiteral("logo_url")).isString())
        data.insert(QStringLiteral("logo_url"), company.value(QStringLiteral("logo_url")));
    return data;
}

// Can be repeated with another origin, since each logo address is simply overwritten.
void setDemoLogos(RestRoutes& routes, const QString& origin)
{
    for (QJsonObject& job : routes.jobs)
        setJobLogo(job, origin);
    for (QJsonObject& application : routes.applications) {
        // Applications are matched by company name, so a name that differs from the table in any
        // character gets no logo.
        const QString name = application.value(QStringLiteral("company_name")).toString();
        for (int index = 0; index < int(kCompanies.size()); ++index) {
            if (name == QLatin1String(kCompanies[index].name) && hasLogo(index))
                application.insert(QStringLiteral("company_logo_url"),
                                   logoUrl(origin, slugOf(name)));
        }
    }
}


std::shared_ptr<RestRoutes> installDemoRestRoutes(FakeService& service,
                                                  std::shared_ptr<AuthRoutes> tokens)
{
    std::shared_ptr<RestRoutes> routes = installRestRoutes(service);
    seedDemoData(*routes, QDateTime::currentDateTimeUtc());
    // Only a token that the demo sign-in handed out is accepted, and only until its "exp": one
    // that has run out is refused, so that a local run also goes through the refresh. The
    // tokens are unsigned, so their claims alone prove nothing.
    routes->acceptToken = [tokens](const QString& token) {
        // Without a `tokens` object every request is refused.
        if (token.isEmpty() || !tokens || !tokens->hasIssued(token))
            return false;
        // A claim that is missing or not a number counts as expired, and so does a token in the
        // very second of its "exp". The comparison uses the system clock, so the AuthRoutes must
        // mint by real time for this check to agree with it.
        const QJsonValue expiry = jwtClaims(token).value(QStringLiteral("exp"));
        return expiry.isDouble() && expiry.toDouble() > double(QDateTime::currentSecsSinceEpoch());
    };

    installLogoRoutes(service);

    // The handler has to disconnect itself, but connect() returns the handle only once the handler
    // exists. The shared holder is captured first and filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&service, &FakeService::requestReceived, &service,
                                   [routes, connection, &service](const RecordedRequest&) {
                                       // Runs for the first request only, when the service is
                                       // certain to have an origin. Jobs added later are not
                                       // reached from here, and addFreshDemoJob sets their logo
                                       // from its own logoOrigin.
                                       QObject::disconnect(*connection);
                                       setDemoLogos(*routes, service.origin().toString());
                                   });
    return routes;
}

} // namespace quorvane::test
