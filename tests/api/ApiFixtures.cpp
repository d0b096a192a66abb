#include "ApiFixtures.h"

#include "JsonTestHelpers.h"

// The replies live here rather than in the test files: moc misreads a multi-line raw string
// that contains "//" and then skips the test class that follows it.

namespace quorvane::test {

using namespace Qt::Literals::StringLiterals;

// A feed reply with a complete job first and a job with only its required keys second, so that
// failures in the second one also show the element index in their path.
QJsonObject feedReply()
{
    const QJsonObject fullJob = jsonValue(uR"({
        "id": 9007199254740993,
        "title": "Senior Engineer",
        "url": "https://jobs.example.com/1",
        "salary_min": 120000,
        "salary_max": 150000.5,
        "salary_currency": "EUR",
        "created_at": "2024-05-01T12:00:00.123Z",
        "display_at": "2024-05-02T08:30:00Z",
        "company": {"id": 7, "name": "Acme", "slug": "acme", "logo_url": "https://img.example.com/a.png"},
        "attributes": [{"id": 1, "type": "seniority", "value": "senior", "display_value": "Senior"},
                       {"id": 2, "type": "remote_type", "value": "hybrid", "display_value": "Hybrid"}],
        "matched_skills": [{"id": 11, "name": "C++"}, {"id": 12, "name": "Qt"}],
        "skill_count": 5,
        "location_display": "Berlin",
        "notification_id": 4242,
        "read_at": "2024-05-03T00:00:00Z",
        "is_not_interested": false,
        "is_applied": true,
        "is_apply_supported": true
    })"_s)
                                    .toObject();
    const QJsonObject minimalJob = jsonValue(uR"({
        "id": 2,
        "title": "Analyst",
        "url": "https://jobs.example.com/2",
        "created_at": "2024-05-01T12:00:00Z",
        "company": {"id": 8, "name": "Beta", "slug": "beta"},
        "attributes": []
    })"_s)
                                       .toObject();
    return QJsonObject{{"jobs"_L1, QJsonArray{fullJob, minimalJob}},
                       {"total"_L1, 2},
                       {"has_more"_L1, true},
                       {"next_cursor"_L1, "abc+def"_L1}};
}

QJsonObject resumesReply()
{
    return jsonValue(uR"({"resumes": [
            {"id": 1, "title": "CV", "is_default": true, "resume_source": "upload",
             "has_parsed_data": true, "created_at": "2024-01-01T00:00:00Z"},
            {"id": 2, "title": "Other", "is_default": false, "has_parsed_data": false,
             "created_at": "not a date"}]})"_s)
        .toObject();
}

QJsonObject applicationsReply()
{
    return jsonValue(uR"({"total": 120, "applications": [
            {"id": 1, "job_id": 10, "status": "submitted", "job_title": "Engineer",
             "company_name": "Acme", "company_logo_url": "https://img/a.png",
             "job_url": "https://jobs/10", "salary_min": 100000.5, "salary_max": 150000,
             "salary_currency": "GBP", "submitted_at": "2024-05-01T12:00:00Z",
             "created_at": "2024-05-01T11:00:00.5Z", "is_closed": false,
             "pipeline_stage": "screen", "is_ineligible": true},
            {"id": 2, "job_id": 20, "status": "failed", "job_title": "Analyst",
             "company_name": "Beta", "created_at": "2024-05-01T11:00:00Z"}]})"_s)
        .toObject();
}

QJsonObject statsReply()
{
    return jsonValue(uR"({"total": 12, "companies": 9,
            "buckets": {"applied": 5, "screen": 2, "interviewing": 1, "offer": 1,
                        "rejected": 2, "failed": 1, "ineligible": 0, "expired": 3},
            "activity_30d": [0, 1, 4, 0]})"_s)
        .toObject();
}

} // namespace quorvane::test
