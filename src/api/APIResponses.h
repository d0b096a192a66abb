#pragma once

// The service's REST replies, read strictly by their JSON keys (see JsonRead.h for the rules).
// Members carry the JSON key names. Date-times stay the text the service sent; the app models
// (Job, Application) parse the ones they use. Read a body with decodeJson<T>(bytes), an object
// already parsed with decodeObject<T>(object).

#include "api/JsonRead.h"

#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

struct ResumeItem {
    qint64 id = 0;
    QString title{};
    bool is_default = false;
    std::optional<QString> resume_source{};
    bool has_parsed_data = false;
    QString created_at{}; // kept as sent, never parsed

    static ResumeItem decode(const JsonReader& r);
    bool operator==(const ResumeItem&) const = default;
};

struct ResumeListResponse {
    QList<ResumeItem> resumes{};

    static ResumeListResponse decode(const JsonReader& r);
};

struct CompanyInfo {
    qint64 id = 0;
    QString name{};
    QString slug{};
    std::optional<QString> logo_url{};

    static CompanyInfo decode(const JsonReader& r);
    bool operator==(const CompanyInfo&) const = default;
};

struct JobAttribute {
    qint64 id = 0;
    QString type{}; // e.g. "remote_type", the one kind the models use
    QString value{};
    QString display_value{};

    static JobAttribute decode(const JsonReader& r);
    bool operator==(const JobAttribute&) const = default;
};

struct APISkill {
    qint64 id = 0;
    QString name{};

    static APISkill decode(const JsonReader& r);
    bool operator==(const APISkill&) const = default;
};

struct APIJob {
    qint64 id = 0;
    QString title{};
    QString url{};
    std::optional<double> salary_min{};
    std::optional<double> salary_max{};
    std::optional<QString> salary_currency{};
    QString created_at{};
    std::optional<QString> display_at{};
    CompanyInfo company{};
    QList<JobAttribute> attributes{};
    std::optional<QList<APISkill>> matched_skills{};
    std::optional<qint64> skill_count{};
    std::optional<QString> location_display{};
    std::optional<qint64> notification_id{};
    std::optional<QString> read_at{}; // only its presence matters
    std::optional<bool> is_not_interested{};
    std::optional<bool> is_applied{};
    std::optional<bool> is_apply_supported{};

    static APIJob decode(const JsonReader& r);
    bool operator==(const APIJob&) const = default;
};

struct JobFeedResponse {
    QList<APIJob> jobs{};
    std::optional<qint64> total{};
    std::optional<bool> has_more{};
    std::optional<QString> next_cursor{};

    static JobFeedResponse decode(const JsonReader& r);
};

struct APIApplication {
    qint64 id = 0;
    qint64 job_id = 0;
    QString status{};
    QString job_title{};
    QString company_name{};
    std::optional<QString> company_logo_url{};
    std::optional<QString> job_url{};
    std::optional<double> salary_min{};
    std::optional<double> salary_max{};
    std::optional<QString> salary_currency{};
    std::optional<QString> submitted_at{};
    QString created_at{};
    std::optional<bool> is_closed{};
    std::optional<QString> pipeline_stage{};
    std::optional<bool> is_ineligible{};

    static APIApplication decode(const JsonReader& r);
    bool operator==(const APIApplication&) const = default;
};

struct ApplicationsResponse {
    QList<APIApplication> applications{};
    qint64 total = 0;

    static ApplicationsResponse decode(const JsonReader& r);
};

struct ApplicationsStats {
    struct Buckets {
        qint64 applied = 0;
        qint64 screen = 0;
        qint64 interviewing = 0;
        qint64 offer = 0;
        qint64 rejected = 0;
        qint64 failed = 0;
        std::optional<qint64> ineligible{};
        std::optional<qint64> expired{};

        static Buckets decode(const JsonReader& r);
        bool operator==(const Buckets&) const = default;
    };

    qint64 total = 0;
    qint64 companies = 0;
    Buckets buckets{};
    QList<qint64> activity_30d{};

    static ApplicationsStats decode(const JsonReader& r);
};

struct ShareResponse {
    QString share_id{};
    QString share_url{};

    static ShareResponse decode(const JsonReader& r);
};

// Reply of the autonomous auto-apply switch; the service's name for it is simply R, kept in a
// namespace of its own so the short name stays local to that call.
namespace autonomous_toggle {
struct R {
    bool auto_apply_enabled = false;

    static R decode(const JsonReader& r);
};
} // namespace autonomous_toggle

// Progress of one apply request, built from the batch-status reply rather than read strictly.
struct ApplyStatus {
    QString status{}; // "unknown" when the reply gives none
    std::optional<QString> step{};

    // The batch-status reply: an object whose every value is an object, keyed by the job's
    // identifier as text. A "status" or "step" that is not a text counts as not given. Absent when
    // the top level is not an object of objects.
    static std::optional<QHash<QString, ApplyStatus>>
    mapFromBatchReply(const QJsonDocument& document);

    bool operator==(const ApplyStatus&) const = default;
};

} // namespace quorvane
