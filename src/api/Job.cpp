/*
 * Turns decoded service replies into the jobs and pages the screens show, filling gaps with
 * defaults. A page converts its entries one by one through Job::fromAPIJob, which gets location,
 * salary text, dates and skill names from small helpers. The page passes one conversion time to
 * all its jobs, so the jobs that need it as a fallback date share the same instant.
 */
#include "api/Job.h"

#include "api/DateParsing.h"
#include "api/RowTexts.h"
#include "api/SalaryText.h"

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// A present location_display wins even when it is empty text. Otherwise the first attribute of
// type "remote_type" decides, and later ones are not looked at.
QString locationOf(const APIJob& apiJob)
{
    if (apiJob.location_display)
        return *apiJob.location_display;
    for (const JobAttribute& attribute : apiJob.attributes) {
        if (attribute.type == "remote_type"_L1)
            return attribute.display_value;
    }
    return u"Remote"_s;
}

QStringList skillNames(const std::optional<QList<APISkill>>& skills)
{
    QStringList names;
    if (!skills)
        return names;
    names.reserve(skills->size());
    for (const APISkill& skill : *skills)
        names.append(skill.name);
    return names;
}

} // namespace

Job Job::fromAPIJob(const APIJob& apiJob, const QDateTime& conversionTime)
{
    // Worked out first because createdAt falls back to it. With an unreadable created_at and no
    // display_at, both dates equal conversionTime.
    const QDateTime scrapedAt = parseISODate(apiJob.created_at).value_or(conversionTime);
    // A present read_at is enough for the old state; its text is not parsed. skillCount comes from
    // a field of its own, so it can differ from the length of skills.
    return Job{
        .id = apiJob.id,
        .title = apiJob.title,
        .company = apiJob.company.name,
        .location = locationOf(apiJob),
        .salary = jobSalaryText(apiJob.salary_min, apiJob.salary_max, apiJob.salary_currency),
        .url = apiJob.url,
        .logo = apiJob.company.logo_url.value_or(QString()),
        .state = apiJob.read_at ? JobState::old : JobState::unread,
        .isNotInterested = apiJob.is_not_interested.value_or(false),
        .isApplied = apiJob.is_applied.value_or(false),
        .isApplySupported = apiJob.is_apply_supported.value_or(false),
        .createdAt = parseOptionalISODate(apiJob.display_at).value_or(scrapedAt),
        .scrapedAt = scrapedAt,
        .notificationId = apiJob.notification_id,
        .skills = skillNames(apiJob.matched_skills),
        .skillCount = apiJob.skill_count.value_or(0),
    };
}

Job Job::fromAPIJob(const APIJob& apiJob)
{
    return fromAPIJob(apiJob, QDateTime::currentDateTimeUtc());
}

QString Job::relativeTime(const QDateTime& now) const
{
    return relativeAge(createdAt, now);
}

QString Job::relativeTime() const
{
    return relativeTime(QDateTime::currentDateTimeUtc());
}

JobFeedPage JobFeedPage::fromResponse(const JobFeedResponse& response,
                                      const QDateTime& conversionTime)
{
    JobFeedPage page;
    page.jobs.reserve(response.jobs.size());
    for (const APIJob& apiJob : response.jobs)
        page.jobs.append(Job::fromAPIJob(apiJob, conversionTime));
    // A missing has_more reads as no further page, even if next_cursor is set.
    page.hasMore = response.has_more.value_or(false);
    page.nextCursor = response.next_cursor;
    return page;
}

} // namespace quorvane
