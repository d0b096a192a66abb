/*
 * Turns JSON replies into the plain structs that the rest of the client works with. The decode
 * functions read members by key through a JsonReader, and larger replies name the nested type to
 * read, as JobFeedResponse does with APIJob and APIJob with CompanyInfo. Choosing a required or an
 * optional read for a member sets how much a reply may leave out. ApplyStatus::mapFromBatchReply
 * walks the QJsonDocument itself, because the keys of its reply are data and not fixed names.
 */
#include "api/APIResponses.h"

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

ResumeItem ResumeItem::decode(const JsonReader& r)
{
    // Designated initializers have to follow the order in which the struct declares its members,
    // here and in the functions below. A misplaced one does not compile, but one left out does,
    // and that member then silently keeps its default.
    return ResumeItem{
        .id = r.requiredInt("id"_L1),
        .title = r.requiredString("title"_L1),
        .is_default = r.requiredBool("is_default"_L1),
        .resume_source = r.optionalString("resume_source"_L1),
        .has_parsed_data = r.requiredBool("has_parsed_data"_L1),
        .created_at = r.requiredString("created_at"_L1),
    };
}

ResumeListResponse ResumeListResponse::decode(const JsonReader& r)
{
    return ResumeListResponse{
        .resumes = r.requiredArray<ResumeItem>("resumes"_L1),
    };
}

CompanyInfo CompanyInfo::decode(const JsonReader& r)
{
    return CompanyInfo{
        .id = r.requiredInt("id"_L1),
        .name = r.requiredString("name"_L1),
        .slug = r.requiredString("slug"_L1),
        .logo_url = r.optionalString("logo_url"_L1),
    };
}

JobAttribute JobAttribute::decode(const JsonReader& r)
{
    return JobAttribute{
        .id = r.requiredInt("id"_L1),
        .type = r.requiredString("type"_L1),
        .value = r.requiredString("value"_L1),
        .display_value = r.requiredString("display_value"_L1),
    };
}

APISkill APISkill::decode(const JsonReader& r)
{
    return APISkill{
        .id = r.requiredInt("id"_L1),
        .name = r.requiredString("name"_L1),
    };
}

// Timestamps stay text at this stage: created_at must be a string, but whether it holds a valid
// date is not checked here. Salaries are read as doubles, so an amount such as 100000.5 keeps its
// fraction.
APIJob APIJob::decode(const JsonReader& r)
{
    return APIJob{
        .id = r.requiredInt("id"_L1),
        .title = r.requiredString("title"_L1),
        .url = r.requiredString("url"_L1),
        .salary_min = r.optionalDouble("salary_min"_L1),
        .salary_max = r.optionalDouble("salary_max"_L1),
        .salary_currency = r.optionalString("salary_currency"_L1),
        .created_at = r.requiredString("created_at"_L1),
        .display_at = r.optionalString("display_at"_L1),
        .company = r.requiredObject<CompanyInfo>("company"_L1),
        .attributes = r.requiredArray<JobAttribute>("attributes"_L1),
        .matched_skills = r.optionalArray<APISkill>("matched_skills"_L1),
        .skill_count = r.optionalInt("skill_count"_L1),
        .location_display = r.optionalString("location_display"_L1),
        .notification_id = r.optionalInt("notification_id"_L1),
        .read_at = r.optionalString("read_at"_L1),
        .is_not_interested = r.optionalBool("is_not_interested"_L1),
        .is_applied = r.optionalBool("is_applied"_L1),
        .is_apply_supported = r.optionalBool("is_apply_supported"_L1),
    };
}

// Only the job list is required; the total and the paging members are optional reads, unlike the
// total of ApplicationsResponse.
JobFeedResponse JobFeedResponse::decode(const JsonReader& r)
{
    return JobFeedResponse{
        .jobs = r.requiredArray<APIJob>("jobs"_L1),
        .total = r.optionalInt("total"_L1),
        .has_more = r.optionalBool("has_more"_L1),
        .next_cursor = r.optionalString("next_cursor"_L1),
    };
}

// The company comes as flat members here, not as a nested CompanyInfo as in APIJob. id and job_id
// are separate numbers, so one must not be used in place of the other.
APIApplication APIApplication::decode(const JsonReader& r)
{
    return APIApplication{
        .id = r.requiredInt("id"_L1),
        .job_id = r.requiredInt("job_id"_L1),
        .status = r.requiredString("status"_L1),
        .job_title = r.requiredString("job_title"_L1),
        .company_name = r.requiredString("company_name"_L1),
        .company_logo_url = r.optionalString("company_logo_url"_L1),
        .job_url = r.optionalString("job_url"_L1),
        .salary_min = r.optionalDouble("salary_min"_L1),
        .salary_max = r.optionalDouble("salary_max"_L1),
        .salary_currency = r.optionalString("salary_currency"_L1),
        .submitted_at = r.optionalString("submitted_at"_L1),
        .created_at = r.requiredString("created_at"_L1),
        .is_closed = r.optionalBool("is_closed"_L1),
        .pipeline_stage = r.optionalString("pipeline_stage"_L1),
        .is_ineligible = r.optionalBool("is_ineligible"_L1),
    };
}

ApplicationsResponse ApplicationsResponse::decode(const JsonReader& r)
{
    return ApplicationsResponse{
        .applications = r.requiredArray<APIApplication>("applications"_L1),
        .total = r.requiredInt("total"_L1),
    };
}

// Six counts are required, while ineligible and expired are optional reads, so code that adds up
// the buckets has to allow for those two having no value.
ApplicationsStats::Buckets ApplicationsStats::Buckets::decode(const JsonReader& r)
{
    return Buckets{
        .applied = r.requiredInt("applied"_L1),
        .screen = r.requiredInt("screen"_L1),
        .interviewing = r.requiredInt("interviewing"_L1),
        .offer = r.requiredInt("offer"_L1),
        .rejected = r.requiredInt("rejected"_L1),
        .failed = r.requiredInt("failed"_L1),
        .ineligible = r.optionalInt("ineligible"_L1),
        .expired = r.optionalInt("expired"_L1),
    };
}

ApplicationsStats ApplicationsStats::decode(const JsonReader& r)
{
    // Nothing here checks how many entries activity_30d has or that the buckets add up to total,
    // so users of the struct should not index by an assumed length.
    return ApplicationsStats{
        .total = r.requiredInt("total"_L1),
        .companies = r.requiredInt("companies"_L1),
        .buckets = r.requiredObject<Buckets>("buckets"_L1),
        .activity_30d = r.requiredIntArray("activity_30d"_L1),
    };
}

ShareResponse ShareResponse::decode(const JsonReader& r)
{
    return ShareResponse{
        .share_id = r.requiredString("share_id"_L1),
        .share_url = r.requiredString("share_url"_L1),
    };
}

autonomous_toggle::R autonomous_toggle::R::decode(const JsonReader& r)
{
    return R{
        .auto_apply_enabled = r.requiredBool("auto_apply_enabled"_L1),
    };
}

// Strict about shape, lenient about content. With {"12": {"status": "done"}, "13": {"status": 5}},
// key 12 gets "done" and key 13 "unknown", both without a step. With {"12": null} the result is
// nullopt. An empty object gives an empty map, which callers can tell apart from nullopt.
std::optional<QHash<QString, ApplyStatus>>
ApplyStatus::mapFromBatchReply(const QJsonDocument& document)
{
    // Also catches a null document, which is what QJsonDocument::fromJson returns when parsing
    // fails.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    QHash<QString, ApplyStatus> result;
    result.reserve(top.size());
    for (auto it = top.constBegin(); it != top.constEnd(); ++it) {
        // One member that is not an object rejects the whole reply, and the entries gathered so
        // far are dropped, so a caller never sees a partial map.
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject member = it.value().toObject();
        // value() yields an undefined value for a missing key, so the isString tests below treat
        // missing, null and wrongly typed members alike.
        const QJsonValue status = member.value("status"_L1);
        const QJsonValue step = member.value("step"_L1);
        // Only a non-string status becomes "unknown"; an empty string is kept as it is. The
        // explicit std::optional around the step gives both branches of the conditional a common
        // type, which a bare QString and nullopt lack.
        result.insert(it.key(),
                      ApplyStatus{
                          .status = status.isString() ? status.toString() : u"unknown"_s,
                          .step = step.isString() ? std::optional(step.toString()) : std::nullopt,
                      });
    }
    return result;
}

} // namespace quorvane
