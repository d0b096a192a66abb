/*
 * Converts job applications between the service's response, the in-memory Application and a cached
 * JSON form, and derives the badge and salary text from the stored fields. Data enters through
 * fromAPIApplication(), which tolerates unreadable dates, or through decode(), which throws on a
 * date out of range. toJson() and decode() are two halves of one format, so their keys and date
 * encoding have to change together. The list functions reuse the per-element conversions, and
 * encodeApplications() and decodeApplications() add the step to and from bytes.
 */
#include "api/Application.h"

#include "api/DateParsing.h"
#include "api/SalaryText.h"

#include <QJsonDocument>

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

// The caller passes the fallback time in, so the result depends on the arguments alone and a whole
// batch can share one instant.
Application Application::fromAPIApplication(const APIApplication& apiApplication,
                                            const QDateTime& conversionTime)
{
    return Application{
        .id = apiApplication.id,
        .jobId = apiApplication.job_id,
        .status = apiApplication.status,
        .jobTitle = apiApplication.job_title,
        .companyName = apiApplication.company_name,
        .companyLogoUrl = apiApplication.company_logo_url,
        .jobUrl = apiApplication.job_url,
        .salaryMin = apiApplication.salary_min,
        .salaryMax = apiApplication.salary_max,
        .salaryCurrency = apiApplication.salary_currency,
        .submittedAt = parseOptionalISODate(apiApplication.submitted_at),
        .createdAt = parseISODate(apiApplication.created_at).value_or(conversionTime),
        .isClosed = apiApplication.is_closed,
        .pipelineStage = apiApplication.pipeline_stage,
        .isIneligible = apiApplication.is_ineligible,
    };
}

// Reads the clock on each call, so two records with an unreadable creation date may end up with
// different createdAt values; fromResponse() uses the other overload to avoid that.
Application Application::fromAPIApplication(const APIApplication& apiApplication)
{
    return fromAPIApplication(apiApplication, QDateTime::currentDateTimeUtc());
}

// The order of the tests is the precedence: pipeline stage first, then closed, then submission
// status. A closed application at stage "offer" therefore still shows offer, while a closed one at
// an unlisted stage shows rejected.
ApplicationBadgeState Application::badgeState() const
{
    const bool closed = isClosed.value_or(false);
    if (pipelineStage) {
        if (*pipelineStage == "offer"_L1)
            return ApplicationBadgeState::offer;
        if (*pipelineStage == "interviewing"_L1)
            return ApplicationBadgeState::interview;
        if (closed || *pipelineStage == "rejected"_L1)
            return ApplicationBadgeState::rejected;
    } else if (closed) {
        return ApplicationBadgeState::rejected;
    }
    // Reached only when the application is open and its stage, if it has one, decided nothing.
    // Testing this before the ineligible flag means a "submitted" application marked ineligible
    // shows applied.
    if (status == "submitted"_L1 || status == "confirmed"_L1)
        return ApplicationBadgeState::applied;
    // Comes before the failure statuses, so status "failed" with the ineligible flag set gives
    // ineligible, not failed.
    if (isIneligible.value_or(false))
        return ApplicationBadgeState::ineligible;
    if (status == "failed"_L1 || status == "timeout"_L1 || status == "expired"_L1)
        return ApplicationBadgeState::failed;
    // A status that none of the tests name also counts as applied.
    return ApplicationBadgeState::applied;
}

std::optional<QString> Application::salaryText() const
{
    return applicationSalaryText(salaryMin, salaryMax, salaryCurrency);
}

namespace {

// An absent optional field is left out of the object, never written as null.
template <typename T>
void insertIfPresent(QJsonObject& object, QLatin1StringView key, const std::optional<T>& value)
{
    // Tests presence, not the value: an isClosed that holds false is written as false and reads
    // back as false instead of absent.
    if (value)
        object.insert(key, *value);
}

std::optional<double> secondsIfPresent(const std::optional<QDateTime>& date)
{
    if (!date)
        return std::nullopt;
    return secondsSinceReferenceDate(*date);
}

// Turns a stored number into a date, reporting an out-of-range one under its key. r.fail() has to
// leave by throwing, because the return below dereferences the optional.
QDateTime dateOrFail(const JsonReader& r, QLatin1StringView key, double seconds)
{
    const std::optional<QDateTime> date = dateFromSecondsSinceReferenceDate(seconds);
    if (!date)
        r.fail(DecodingError::Kind::dataCorrupted, key, u"date out of range"_s);
    return *date;
}

QDateTime requiredDate(const JsonReader& r, QLatin1StringView key)
{
    return dateOrFail(r, key, r.requiredDouble(key));
}

// Absence is accepted here, but a number that is present and out of range still fails the read.
std::optional<QDateTime> optionalDate(const JsonReader& r, QLatin1StringView key)
{
    const std::optional<double> seconds = r.optionalDouble(key);
    if (!seconds)
        return std::nullopt;
    return dateOrFail(r, key, *seconds);
}

} // namespace

QJsonObject Application::toJson() const
{
    // These six keys are the ones decode() requires, so they are written unconditionally.
    QJsonObject object{
        {"id"_L1, id},
        {"jobId"_L1, jobId},
        {"status"_L1, status},
        {"jobTitle"_L1, jobTitle},
        {"companyName"_L1, companyName},
        {"createdAt"_L1, secondsSinceReferenceDate(createdAt)},
    };
    insertIfPresent(object, "companyLogoUrl"_L1, companyLogoUrl);
    insertIfPresent(object, "jobUrl"_L1, jobUrl);
    insertIfPresent(object, "salaryMin"_L1, salaryMin);
    insertIfPresent(object, "salaryMax"_L1, salaryMax);
    insertIfPresent(object, "salaryCurrency"_L1, salaryCurrency);
    insertIfPresent(object, "submittedAt"_L1, secondsIfPresent(submittedAt));
    insertIfPresent(object, "isClosed"_L1, isClosed);
    insertIfPresent(object, "pipelineStage"_L1, pipelineStage);
    insertIfPresent(object, "isIneligible"_L1, isIneligible);
    return object;
}

// Braced initializers are evaluated from top to bottom, so with several bad fields the first in
// this order is the one reported.
Application Application::decode(const JsonReader& r)
{
    return Application{
        .id = r.requiredInt("id"_L1),
        .jobId = r.requiredInt("jobId"_L1),
        .status = r.requiredString("status"_L1),
        .jobTitle = r.requiredString("jobTitle"_L1),
        .companyName = r.requiredString("companyName"_L1),
        .companyLogoUrl = r.optionalString("companyLogoUrl"_L1),
        .jobUrl = r.optionalString("jobUrl"_L1),
        .salaryMin = r.optionalDouble("salaryMin"_L1),
        .salaryMax = r.optionalDouble("salaryMax"_L1),
        .salaryCurrency = r.optionalString("salaryCurrency"_L1),
        .submittedAt = optionalDate(r, "submittedAt"_L1),
        .createdAt = requiredDate(r, "createdAt"_L1),
        .isClosed = r.optionalBool("isClosed"_L1),
        .pipelineStage = r.optionalString("pipelineStage"_L1),
        .isIneligible = r.optionalBool("isIneligible"_L1),
    };
}

Application Application::fromJson(const QJsonObject& object)
{
    return decodeObject<Application>(object);
}

QJsonArray applicationsToJson(const QList<Application>& applications)
{
    QJsonArray array;
    for (const Application& application : applications)
        array.append(application.toJson());
    return array;
}

QList<Application> applicationsFromJson(const QJsonArray& array)
{
    return JsonReader::decodeArray<Application>(array);
}

// Compact output has no indentation or line breaks; an empty list encodes as "[]".
QByteArray encodeApplications(const QList<Application>& applications)
{
    return QJsonDocument(applicationsToJson(applications)).toJson(QJsonDocument::Compact);
}

QList<Application> decodeApplications(const QByteArray& bytes)
{
    return applicationsFromJson(parseJsonArray(bytes));
}

ApplicationListPage ApplicationListPage::fromResponse(const ApplicationsResponse& response,
                                                      const QDateTime& conversionTime)
{
    ApplicationListPage page;
    page.applications.reserve(response.applications.size());
    // The same conversionTime goes to every row, so rows with an unreadable creation date get
    // equal createdAt values.
    for (const APIApplication& apiApplication : response.applications)
        page.applications.append(Application::fromAPIApplication(apiApplication, conversionTime));
    // Copied from the response, not counted from the rows, so it can differ from the size of this
    // page's list.
    page.total = response.total;
    return page;
}

} // namespace quorvane
