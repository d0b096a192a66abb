#include "api/APIResponses.h"

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

ResumeItem ResumeItem::decode(const JsonReader& r)
{
    return ResumeItem{
        .id = r.requiredInt(u"id"),
        .title = r.requiredString(u"title"),
        .is_default = r.requiredBool(u"is_default"),
        .resume_source = r.optionalString(u"resume_source"),
        .has_parsed_data = r.requiredBool(u"has_parsed_data"),
        .created_at = r.requiredString(u"created_at"),
    };
}

ResumeListResponse ResumeListResponse::decode(const JsonReader& r)
{
    return ResumeListResponse{
        .resumes = r.requiredArray<ResumeItem>(u"resumes"),
    };
}

CompanyInfo CompanyInfo::decode(const JsonReader& r)
{
    return CompanyInfo{
        .id = r.requiredInt(u"id"),
        .name = r.requiredString(u"name"),
        .slug = r.requiredString(u"slug"),
        .logo_url = r.optionalString(u"logo_url"),
    };
}

JobAttribute JobAttribute::decode(const JsonReader& r)
{
    return JobAttribute{
        .id = r.requiredInt(u"id"),
        .type = r.requiredString(u"type"),
        .value = r.requiredString(u"value"),
        .display_value = r.requiredString(u"display_value"),
    };
}

APISkill APISkill::decode(const JsonReader& r)
{
    return APISkill{
        .id = r.requiredInt(u"id"),
        .name = r.requiredString(u"name"),
    };
}

APIJob APIJob::decode(const JsonReader& r)
{
    return APIJob{
        .id = r.requiredInt(u"id"),
        .title = r.requiredString(u"title"),
        .url = r.requiredString(u"url"),
        .salary_min = r.optionalDouble(u"salary_min"),
        .salary_max = r.optionalDouble(u"salary_max"),
        .salary_currency = r.optionalString(u"salary_currency"),
        .created_at = r.requiredString(u"created_at"),
        .display_at = r.optionalString(u"display_at"),
        .company = r.requiredObject<CompanyInfo>(u"company"),
        .attributes = r.requiredArray<JobAttribute>(u"attributes"),
        .matched_skills = r.optionalArray<APISkill>(u"matched_skills"),
        .skill_count = r.optionalInt(u"skill_count"),
        .location_display = r.optionalString(u"location_display"),
        .notification_id = r.optionalInt(u"notification_id"),
        .read_at = r.optionalString(u"read_at"),
        .is_not_interested = r.optionalBool(u"is_not_interested"),
        .is_applied = r.optionalBool(u"is_applied"),
        .is_apply_supported = r.optionalBool(u"is_apply_supported"),
    };
}

JobFeedResponse JobFeedResponse::decode(const JsonReader& r)
{
    return JobFeedResponse{
        .jobs = r.requiredArray<APIJob>(u"jobs"),
        .total = r.optionalInt(u"total"),
        .has_more = r.optionalBool(u"has_more"),
        .next_cursor = r.optionalString(u"next_cursor"),
    };
}

APIApplication APIApplication::decode(const JsonReader& r)
{
    return APIApplication{
        .id = r.requiredInt(u"id"),
        .job_id = r.requiredInt(u"job_id"),
        .status = r.requiredString(u"status"),
        .job_title = r.requiredString(u"job_title"),
        .company_name = r.requiredString(u"company_name"),
        .company_logo_url = r.optionalString(u"company_logo_url"),
        .job_url = r.optionalString(u"job_url"),
        .salary_min = r.optionalDouble(u"salary_min"),
        .salary_max = r.optionalDouble(u"salary_max"),
        .salary_currency = r.optionalString(u"salary_currency"),
        .submitted_at = r.optionalString(u"submitted_at"),
        .created_at = r.requiredString(u"created_at"),
        .is_closed = r.optionalBool(u"is_closed"),
        .pipeline_stage = r.optionalString(u"pipeline_stage"),
        .is_ineligible = r.optionalBool(u"is_ineligible"),
    };
}

ApplicationsResponse ApplicationsResponse::decode(const JsonReader& r)
{
    return ApplicationsResponse{
        .applications = r.requiredArray<APIApplication>(u"applications"),
        .total = r.requiredInt(u"total"),
    };
}

ApplicationsStats::Buckets ApplicationsStats::Buckets::decode(const JsonReader& r)
{
    return Buckets{
        .applied = r.requiredInt(u"applied"),
        .screen = r.requiredInt(u"screen"),
        .interviewing = r.requiredInt(u"interviewing"),
        .offer = r.requiredInt(u"offer"),
        .rejected = r.requiredInt(u"rejected"),
        .failed = r.requiredInt(u"failed"),
        .ineligible = r.optionalInt(u"ineligible"),
        .expired = r.optionalInt(u"expired"),
    };
}

ApplicationsStats ApplicationsStats::decode(const JsonReader& r)
{
    return ApplicationsStats{
        .total = r.requiredInt(u"total"),
        .companies = r.requiredInt(u"companies"),
        .buckets = r.requiredObject<Buckets>(u"buckets"),
        .activity_30d = r.requiredIntArray(u"activity_30d"),
    };
}

ShareResponse ShareResponse::decode(const JsonReader& r)
{
    return ShareResponse{
        .share_id = r.requiredString(u"share_id"),
        .share_url = r.requiredString(u"share_url"),
    };
}

autonomous_toggle::R autonomous_toggle::R::decode(const JsonReader& r)
{
    return R{
        .auto_apply_enabled = r.requiredBool(u"auto_apply_enabled"),
    };
}

std::optional<QHash<QString, ApplyStatus>>
ApplyStatus::mapFromBatchReply(const QJsonDocument& document)
{
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    QHash<QString, ApplyStatus> result;
    result.reserve(top.size());
    for (auto it = top.constBegin(); it != top.constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject member = it.value().toObject();
        const QJsonValue status = member.value(u"status");
        const QJsonValue step = member.value(u"step");
        result.insert(it.key(),
                      ApplyStatus{
                          .status = status.isString() ? status.toString() : u"unknown"_s,
                          .step = step.isString() ? std::optional(step.toString()) : std::nullopt,
                      });
    }
    return result;
}

} // namespace quorvane
