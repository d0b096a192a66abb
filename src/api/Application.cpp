#include "api/Application.h"

#include "api/DateParsing.h"
#include "api/SalaryText.h"

#include <QJsonDocument>

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

Application Application::fromAPIApplication(const APIApplication& apiApplication,
                                            const QDateTime& conversionTime)
{
    std::optional<QDateTime> submittedAt;
    if (apiApplication.submitted_at)
        submittedAt = parseISODate(*apiApplication.submitted_at);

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
        .submittedAt = submittedAt,
        .createdAt = parseISODate(apiApplication.created_at).value_or(conversionTime),
        .isClosed = apiApplication.is_closed,
        .pipelineStage = apiApplication.pipeline_stage,
        .isIneligible = apiApplication.is_ineligible,
    };
}

Application Application::fromAPIApplication(const APIApplication& apiApplication)
{
    return fromAPIApplication(apiApplication, QDateTime::currentDateTimeUtc());
}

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
    if (status == "submitted"_L1 || status == "confirmed"_L1)
        return ApplicationBadgeState::applied;
    if (isIneligible.value_or(false))
        return ApplicationBadgeState::ineligible;
    if (status == "failed"_L1 || status == "timeout"_L1 || status == "expired"_L1)
        return ApplicationBadgeState::failed;
    return ApplicationBadgeState::applied;
}

std::optional<QString> Application::salaryText() const
{
    return applicationSalaryText(salaryMin, salaryMax, salaryCurrency);
}

QJsonObject Application::toJson() const
{
    QJsonObject object{
        {"id"_L1, id},
        {"jobId"_L1, jobId},
        {"status"_L1, status},
        {"jobTitle"_L1, jobTitle},
        {"companyName"_L1, companyName},
        {"createdAt"_L1, secondsSinceReferenceDate(createdAt)},
    };
    if (companyLogoUrl)
        object.insert("companyLogoUrl"_L1, *companyLogoUrl);
    if (jobUrl)
        object.insert("jobUrl"_L1, *jobUrl);
    if (salaryMin)
        object.insert("salaryMin"_L1, *salaryMin);
    if (salaryMax)
        object.insert("salaryMax"_L1, *salaryMax);
    if (salaryCurrency)
        object.insert("salaryCurrency"_L1, *salaryCurrency);
    if (submittedAt)
        object.insert("submittedAt"_L1, secondsSinceReferenceDate(*submittedAt));
    if (isClosed)
        object.insert("isClosed"_L1, *isClosed);
    if (pipelineStage)
        object.insert("pipelineStage"_L1, *pipelineStage);
    if (isIneligible)
        object.insert("isIneligible"_L1, *isIneligible);
    return object;
}

namespace {

QDateTime requiredDate(const JsonReader& r, QLatin1StringView key)
{
    const double seconds = r.requiredDouble(key);
    const std::optional<QDateTime> date = dateFromSecondsSinceReferenceDate(seconds);
    if (!date)
        r.fail(DecodingError::Kind::dataCorrupted, key, u"date out of range"_s);
    return *date;
}

std::optional<QDateTime> optionalDate(const JsonReader& r, QLatin1StringView key)
{
    const std::optional<double> seconds = r.optionalDouble(key);
    if (!seconds)
        return std::nullopt;
    const std::optional<QDateTime> date = dateFromSecondsSinceReferenceDate(*seconds);
    if (!date)
        r.fail(DecodingError::Kind::dataCorrupted, key, u"date out of range"_s);
    return date;
}

} // namespace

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
    return decode(JsonReader(object));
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
    for (const APIApplication& apiApplication : response.applications)
        page.applications.append(Application::fromAPIApplication(apiApplication, conversionTime));
    page.total = response.total;
    return page;
}

} // namespace quorvane
